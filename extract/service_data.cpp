#include "extract/service_data.h"

namespace qiz {

// Security data ("ACL") and streams ("STM") belong to NT file systems; they are passed over
// here. Applying them on Windows comes with the service-data reader.
void ApplyServiceBlock(const ExtractOptions&, ArchiveReader&, const char*, const WideChar*) {}

}  // namespace qiz
