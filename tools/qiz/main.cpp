// qiz: creates, lists, tests and extracts archives.
#include <cstdio>
#include <cstring>
#include <string>

#include "crypto/crc32.h"
#include "driver/sfx_session.h"
#include "platform/program_arguments.h"
#include "tools/qiz/commands.h"

namespace {

// Both the full help and the source of per-command help. PrintCommandHelp relies on its layout:
// each command line starts with a newline, two spaces, "qiz NAME " and a trailing space, each of
// its option lines starts with six spaces, and the exit code paragraph starts with "\nexit codes:"
// and runs to the end.
const char* const usageText =
    "usage: qiz COMMAND [options] ...\n"
    "\n"
    "On a terminal, create, extract and test show one progress line (percent of the bytes,\n"
    "rate, time left) and end with a summary (entries, bytes in and out, ratio, time).\n"
    "\n"
    "  qiz create [options] ARCHIVE PATH...   make an archive of files and folders\n"
    "      @LISTFILE          (as a PATH) the paths in LISTFILE, one a line\n"
    "      -C DIR             take the PATHs relative to DIR (ARCHIVE stays where named)\n"
    "      --exclude PATTERN  leave out the files and folders whose stored name, or the end of\n"
    "                         it from a '/' on, matches PATTERN (* and ?; repeatable): *.tmp\n"
    "                         at any depth, docs/old in any folder docs; a folder left out\n"
    "                         takes its content along\n"
    "      --dry-run          list what would be stored, in order, and write nothing\n"
    "      -q, -v             as for extract; -v lists each entry as it is added\n"
    "      -m0 .. -m5         compression level (0: store, 1: fastest, 5: smallest; default 3)\n"
    "                         On 12 MB of program files and text, against -m3:\n"
    "                           level   -m1    -m2    -m3    -m4    -m5\n"
    "                           size    108%   101%   100%    94%    93%\n"
    "                           time    0.65x  0.7x   1x     6.7x   8.7x\n"
    "                         --solid makes each level about 15% smaller again; unpacking\n"
    "                         takes about the same time at every level\n"
    "      --ppm              pack every entry with the PPM text model\n"
    "      --lz               pack every entry with LZ (default: each entry by a trial\n"
    "                         of both on its first 64 KB; text usually goes to PPM)\n"
    "      --solid            solid archive (default with --sfx; --no-solid turns it off)\n"
    "      -p PASSWORD        encrypt the entries (less safe: other users can see the\n"
    "                         command line; prefer --password-file or --ask-password)\n"
    "      --password-file F  encrypt with the password on the first line of file F\n"
    "      --ask-password     encrypt with a password typed on the terminal (twice)\n"
    "      --encrypt-headers  encrypt the headers too (asks for a password if none given)\n"
    "      --key-form 29|36   key form of the encryption (default 29)\n"
    "      --comment FILE     archive comment (stored with -m0, else packed)\n"
    "      --comment-utf16    store even an ASCII comment as UTF-16 (a UTF-8 one\n"
    "                         beyond ASCII always is)\n"
    "      --volume SIZE      split into volumes of SIZE bytes (suffix k or m: KiB, MiB);\n"
    "                         the volumes are named a.part1.qiz, a.part2.qiz ... (\".part1\"\n"
    "                         is added to ARCHIVE when its name holds no number)\n"
    "      --old-naming       name the volumes a.qiz, a.q00, a.q01 ... instead\n"
    "      --no-streams       leave out the named data streams of the files (stored by\n"
    "                         default where the file system has them: NTFS on Windows)\n"
    "      --save-security    store each file's and folder's security descriptor (owner,\n"
    "                         group, access list; the audit list when the privilege is\n"
    "                         held). Off by default: a descriptor from one machine may\n"
    "                         name accounts unknown on another or deny access there\n"
    "      --stream ENTRY:NAME=FILE\n"
    "                         add FILE's bytes as the stream NAME of ENTRY (the entry's\n"
    "                         name in the archive, e.g. docs/a.txt); restored on NTFS only\n"
    "      --security ENTRY=FILE\n"
    "                         add FILE (a self-relative security descriptor) as ENTRY's\n"
    "                         security data; applied on Windows NT only\n"
    "      --sfx[=STUB]       make a self-extracting installer: the stub (default: qizsfx.exe\n"
    "                         beside qiz), then the archive; the comment is its script.\n"
    "                         Packed solid at -m5 unless -m or --no-solid says otherwise\n"
    "      --messages FILE    with --sfx: translations of the installer's texts\n"
    "      --icon FILE.ico    with --sfx: the installer's icon (every image of the file)\n"
    "      --bitmap FILE.bmp  with --sfx: the start dialog's side picture (91 x 302 pixels)\n"
    "      --version-info KEY=VALUE\n"
    "                         with --sfx, repeatable: ProductName, ProductVersion,\n"
    "                         FileVersion, CompanyName, FileDescription, LegalCopyright or\n"
    "                         OriginalFilename of the installer's version information\n"
    "      --execution-level asInvoker|highestAvailable|requireAdministrator\n"
    "                         with --sfx: the rights the installer asks Windows for\n"
    "  qiz extract [-o DIR] [-p PASSWORD | --password-file F] [-y | -n] [-q | -v] [ARCHIVE] [MASK...]\n"
    "      -p PASSWORD        password of encrypted archives (less safe, see above);\n"
    "                         without -p or --password-file it is asked for when needed\n"
    "      -o DIR             extract below DIR (default: the current folder)\n"
    "      -y                 replace existing files without asking\n"
    "      -n                 keep existing files\n"
    "      -q                 errors and questions only: no progress line, no entry lines,\n"
    "                         no summary\n"
    "      -v                 list each entry (on a terminal the progress line stands for\n"
    "                         them) and end with the summary also when not on a terminal\n"
    "      --max-unknown-size=BYTES\n"
    "                         stop an entry whose size the archive leaves unknown once\n"
    "                         it passes BYTES (suffix k, m or g; default 1g), as damaged\n"
    "  qiz list ARCHIVE                        list the entries\n"
    "  qiz test [--max-unknown-size=BYTES] [-q | -v] ARCHIVE [MASK...]\n"
    "                                          decode and check without writing\n"
    "  qiz script [--json] FILE|ARCHIVE        show what an installer script would do\n"
    "  qiz --help | --version | COMMAND --help\n"
    "\n"
    "exit codes: 0 done; 1 a warning (nothing matched, a file kept, a usage error); 2 a fatal\n"
    "error (not an archive, a damaged archive header); 3 damaged data (a CRC failed); 5 a write\n"
    "failed; 6 an input could not be opened; 8 not enough memory; 9 an output could not be\n"
    "created; 255 stopped by the user or a signal\n";

// The part of the usage text about `command`: its line and the indented option lines below it.
// "test" shares the options of "extract" and shows both parts.
void PrintCommandHelp(const char* command) {
  const std::string text = usageText;
  // The exit code paragraph from its first letter to the end of the text, shown under every
  // command's help.
  const std::string exitCodes = text.substr(text.find("\nexit codes:") + 1);
  auto section = [&](const std::string& name) {
    // The leading newline and trailing space make the match a whole command line, so "list" finds
    // only "  qiz list ARCHIVE". A name with no such line gives an empty section.
    const size_t start = text.find("\n  qiz " + name + " ");
    if (start == std::string::npos) return std::string();
    // Walks line by line from the command line on: after each newline, a next line starting with
    // six spaces is an option line and is taken in. Any other line, or the end of the text, ends
    // the section at that newline.
    size_t end = start + 1;
    for (;;) {
      end = text.find('\n', end);
      if (end == std::string::npos || text.compare(end + 1, 6, "      ") != 0) break;
      end++;
    }
    // From the first character after the leading newline through the closing newline, so each
    // section ends its own line. For "list" the next line "  qiz test ..." has only two leading
    // spaces, so the section is the single command line. For "test" the indented "decode and
    // check" line is taken in.
    return text.substr(start + 1, end - start);
  };
  std::string help = "usage:\n";
  // The options that test accepts (-q, -v, --max-unknown-size) are described under extract, so
  // extract's section comes first.
  if (strcmp(command, "test") == 0) help += section("extract");
  help += section(command);
  // A blank line separates the command sections from the exit codes. Help asked for goes to
  // stdout.
  fputs((help + "\n" + exitCodes).c_str(), stdout);
}

// Maps the one-letter aliases to the names the usage text uses. Any other string comes back
// unchanged, so "create" and "script" pass through, and so does an unknown name, which then finds
// no section.
const char* CommandName(const char* command) {
  if (strcmp(command, "x") == 0) return "extract";
  if (strcmp(command, "t") == 0) return "test";
  if (strcmp(command, "l") == 0) return "list";
  return command;
}

}  // namespace

int main(int argc, char** argv) {
  // Built once before any command runs, so every command that checks or computes CRCs finds the
  // table ready.
  qiz::BuildCrcTable();
  // Names on the command line keep every character (on Windows the runtime's own argv does not).
  qiz::ProgramArguments arguments;
  // When an argument cannot be represented, the run stops before any command starts. refused()
  // gives the argument's position for the message.
  if (!arguments.Read(argc, argv)) {
    fprintf(stderr, "qiz: argument %d holds characters that this system's code page cannot represent\n",
            arguments.refused());
    return 1;
  }
  // From here on the rewritten arguments replace the runtime's own, and each command receives
  // them.
  argc = arguments.count();
  argv = arguments.values();
  // No command given: the whole usage goes to stderr and the exit code is 1, the code the table
  // lists for a usage error.
  if (argc < 2) {
    fputs(usageText, stderr);
    return 1;
  }
  const char* command = argv[1];
  // Help that was asked for goes to stdout and counts as success, unlike the bare-usage case
  // above.
  if (strcmp(command, "--help") == 0 || strcmp(command, "-h") == 0) {
    fputs(usageText, stdout);
    return 0;
  }
  if (strcmp(command, "--version") == 0) {
    printf("qiz 0.1.0 (archive format 2.9)\n");
    return 0;
  }
  // "script" has its own, longer help.
  if (argc >= 3 && (strcmp(argv[2], "--help") == 0 || strcmp(argv[2], "-h") == 0) &&
      strcmp(command, "script") != 0 && strstr(usageText, (std::string("\n  qiz ") + CommandName(command) + " ").c_str()) != nullptr) {
    // Reached only when the second argument is --help or -h, the command is not "script", and the
    // usage text has a line for the command's full name. "qiz x -h" therefore prints extract's
    // section. "qiz foo --help" finds no line, falls through, and ends as an unknown command.
    PrintCommandHelp(CommandName(command));
    return 0;
  }
  // Each command gets only what follows its name: argc - 2 and argv + 2 drop the program path and
  // the command word.
  if (strcmp(command, "create") == 0) return qiz::CreateCommand(argc - 2, argv + 2);
  // extract and test share ExtractCommand. With testOnly set it writes nothing and rejects -o, -y
  // and -n as bad options.
  if (strcmp(command, "extract") == 0 || strcmp(command, "x") == 0) return qiz::ExtractCommand(argc - 2, argv + 2, false);
  if (strcmp(command, "test") == 0 || strcmp(command, "t") == 0) return qiz::ExtractCommand(argc - 2, argv + 2, true);
  if (strcmp(command, "list") == 0 || strcmp(command, "l") == 0) return qiz::ListCommand(argc - 2, argv + 2);
  if (strcmp(command, "script") == 0) return qiz::ScriptCommand(argc - 2, argv + 2);
  // The usage follows the message on stderr so the valid command names are shown. The exit code of
  // 1 matches the one for a usage error.
  fprintf(stderr, "qiz: unknown command '%s'\n\n%s", command, usageText);
  return 1;
}
