// qiz: creates, lists, tests and extracts archives.
#include <cstdio>
#include <cstring>

#include "crypto/crc32.h"
#include "driver/sfx_session.h"
#include "tools/qiz/commands.h"

namespace {

const char* const usageText =
    "usage: qiz COMMAND [options] ...\n"
    "\n"
    "  qiz create [options] ARCHIVE PATH...   make an archive of files and folders\n"
    "      -m0 .. -m5         compression level (0: store, 1: fastest, 5: smallest; default 3)\n"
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
    "      --comment-utf16    store the comment (a UTF-8 file) as UTF-16\n"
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
    "  qiz extract [-o DIR] [-p PASSWORD | --password-file F] [-y | -n] [ARCHIVE] [MASK...]\n"
    "      -p PASSWORD        password of encrypted archives (less safe, see above);\n"
    "                         without -p or --password-file it is asked for when needed\n"
    "      -o DIR             extract below DIR (default: the current folder)\n"
    "      -y                 replace existing files without asking\n"
    "      -n                 keep existing files\n"
    "      --max-unknown-size=BYTES\n"
    "                         stop an entry whose size the archive leaves unknown once\n"
    "                         it passes BYTES (suffix k, m or g; default 1g), as damaged\n"
    "  qiz list ARCHIVE                        list the entries\n"
    "  qiz test [--max-unknown-size=BYTES] ARCHIVE [MASK...]\n"
    "                                          decode and check without writing\n"
    "  qiz script [--json] FILE|ARCHIVE        show what an installer script would do\n"
    "  qiz --help | --version\n";

}  // namespace

int main(int argc, char** argv) {
  qiz::BuildCrcTable();
  if (argc < 2) {
    fputs(usageText, stderr);
    return 1;
  }
  const char* command = argv[1];
  if (strcmp(command, "--help") == 0 || strcmp(command, "-h") == 0) {
    fputs(usageText, stdout);
    return 0;
  }
  if (strcmp(command, "--version") == 0) {
    printf("qiz 0.1.0 (archive format 2.9)\n");
    return 0;
  }
  if (strcmp(command, "create") == 0) return qiz::CreateCommand(argc - 2, argv + 2);
  if (strcmp(command, "extract") == 0 || strcmp(command, "x") == 0) return qiz::ExtractCommand(argc - 2, argv + 2, false);
  if (strcmp(command, "test") == 0 || strcmp(command, "t") == 0) return qiz::ExtractCommand(argc - 2, argv + 2, true);
  if (strcmp(command, "list") == 0 || strcmp(command, "l") == 0) return qiz::ListCommand(argc - 2, argv + 2);
  if (strcmp(command, "script") == 0) return qiz::ScriptCommand(argc - 2, argv + 2);
  fprintf(stderr, "qiz: unknown command '%s'\n\n%s", command, usageText);
  return 1;
}
