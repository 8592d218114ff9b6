// povorot-cli: the window's picture operations on files, for scripting.
#include <clocale>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>

#include "cli/arguments.h"
#include "cli/commands.h"
#include "cli/metafile_module.h"
#include "cli/rotate_files.h"
#include "imaging/modules.h"
#include "imaging/picture_formats.h"
#include "log/log_file.h"

namespace {

// What holds for every command, after their own notes.
std::string CommonNotes() {
  // The extension lists are asked from the imaging code, each by the ability in question, so this
  // text follows the formats it supports.
  return "Pictures: " + imaging::ExtensionList() +
         ",\n"
         "read and written by the name's extension (a file whose content is another\n"
         "of them opens as what it is; any other name is refused); an icon or a\n"
         "metafile turned, merged or magnified is its drawing over white.\n"
         "Transparency is held by " +
         imaging::ExtensionList(imaging::kHoldsAlpha) +
         ".\n"
         "\n"
         "A picture keeps what its file carried (camera data, colour profile, XMP,\n"
         "comment, resolution) in every format that holds it; --strip saves it without.\n"
         "\n"
         "SAVE (also among rotate's OPTIONS) is [--strip] [--quality N | --lossless].\n"
         "--quality N (1 to 100) applies to " +
         imaging::ExtensionList(imaging::kHasQuality) +
         ";\n"
         "--lossless to " +
         imaging::ExtensionList(imaging::kHasLossless) +
         ". By default a JPEG saved\n"
         "from a JPEG keeps its quality and chroma sampling (others: quality 92, 4:2:0);\n"
         "WebP and JPEG XL are lossless where the picture came from a lossless file\n"
         "and quality 90 otherwise (WebP keeps transparency lossless), --quality\n"
         "making them lossy; HEIF and AVIF are quality 90.\n"
         "\n"
         "Errors go to standard error (exit code 1); a wrong command line exits with 2.\n";
}

// The whole usage text, or one command's when `only` is given.
std::string Usage(const cli::Command* only = nullptr) {
  std::string out = "Usage: povorot-cli COMMAND ARGS...\n\nCommands:\n";
  std::string notes;
  for (const cli::Command& c : cli::Commands()) {
    // Comparing addresses is enough, because CommandNamed returns a pointer into this very table.
    if (only != nullptr && only != &c) continue;
    for (const auto& [arguments, what] : c.forms) {
      std::string line = std::string("  ") + c.name + " " + arguments;
      // Descriptions start in column 31. "  info IN" has 9 characters and is padded; "  render IN
      // OUT [--emfplus] [SAVE]" has 34, so its description moves to the next line, indented as
      // far.
      if (line.size() < 31) {
        line.resize(31, ' ');
      } else {
        line += "\n" + std::string(31, ' ');
      }
      out += line + what + "\n";
    }
    // Notes are gathered apart so that they follow the complete list of commands. Empty ones are
    // skipped, or they would leave stray blank lines.
    if (const std::string own = c.notes(); !own.empty()) notes += own + "\n";
  }
  if (only == nullptr) {
    out += "  --help                       this text; after a command, that command's help\n";
    out += "  --version                    the program's version\n";
  }
  return out + "\n" + notes + CommonNotes();
}

// Answers help and version first, then finds the command and runs it. The locale must be set
// before the context is built, because localeconv would otherwise report the "C" locale's point as
// the decimal separator.
int Run(int argc, char** argv) {
  if (argc < 2) throw cli::UsageError{"no command"};
  const std::string name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    std::cout << Usage();
    return 0;
  }
  if (name == "--version") {
    std::cout << "povorot-cli " << POVOROT_VERSION << "\n";
    return 0;
  }
  const cli::Command* command = cli::CommandNamed(name);
  if (command == nullptr) throw cli::UsageError{"unknown command " + name};
  // Looked for before the arguments are sorted, since Arguments would take "--help" for an option
  // wanting a value. It wins wherever it stands, even right after an option such as --log.
  for (int i = 2; i < argc; ++i)
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::cout << Usage(command);
      return 0;
    }
  // The user's locale, for the trace's decimal separator and the system's
  // error texts; the help and the version need none, and start sooner.
  std::setlocale(LC_ALL, "");
  // Sorting starts at 2, past the program's name and the command.
  cli::Arguments args(argc, argv, 2);
  // Metafiles are drawn by a module loaded when the first one is drawn.
  const cli::CommandContext context{cli::ModuleMetafileRenderer(), std::localeconv()->decimal_point};
  return command->run(args, context);
}

}  // namespace

// Sets the program's folder before any command runs, then turns each kind of failure into a
// message and an exit code. The first handler that fits wins, so the special ones stand before
// std::exception; below it, Refused could end with 1 instead of 2.
int main(int argc, char** argv) {
  ProgramDir = imaging::ExecutableFolder();
  try {
    // UsageError and WrongValue are plain structs, not std::exception, so without their own
    // handlers they would end in the last one and lose their text.
    return Run(argc, argv);
  } catch (const cli::UsageError& e) {
    std::cerr << "povorot-cli: " << e.text << "\n\n" << Usage();
    return 2;
  } catch (const cli::WrongValue& e) {
    std::cerr << e.printed;
    return 2;
  } catch (const cli::Refused& e) {
    std::cerr << "povorot-cli: " << e.what() << "\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << cli::PrintedError(e);
    return 1;
  } catch (...) {
    // Reached by a thrown value of a type none of the handlers above names, which has no text to
    // print.
    std::cerr << "povorot-cli: unexpected failure\n";
    return 1;
  }
}
