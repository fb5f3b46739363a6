// Name matching of entries against the extraction masks: '*' and '?' wildcards, masks with
// folder parts, case-insensitive throughout.
#pragma once
#include <cstdint>

namespace qiz {

struct ExtractOptions;
struct EntryHead;

// 1-based number of the first mask of `options` that matches the entry's ANSI name `name`
// (with its folder part), or 0. `exact` tells whether that mask equals the whole name.
uint32_t SelectEntry(const ExtractOptions& options, const EntryHead& entry, const char* name, bool* exact);

// The match rule of SelectEntry: the mask names the entry, a folder holding it, or matches it
// by wildcards within the mask's folder. Names whose name part begins with "__qiz_" never match.
bool MatchMask(const char* mask, const char* name);

// Wildcard match of two texts without regard to folders.
bool MatchWild(const char* mask, const char* name);

}  // namespace qiz
