// zqhost: runs ZQ plug-in modules in scenes, as the ZQ host does.
#include <cstdio>
#include <exception>
#include <new>
#include <string>

#include "commands.hpp"
#include "farm.hpp"

// Registers the subcommands, parses the arguments and calls the one command chosen. Exit code 2
// marks a faulty command line and 1 a failure while a command runs. A new command needs both its
// add call and a branch in the chain below.
int main(int argc, char **argv) {
  CLI::App app{"zqhost: loads ZQ plug-in modules and runs scenes with them"};
  app.require_subcommand(1);
  app.set_version_flag("--version", std::string("zqhost ") + ZQ_VERSION);
  // CLI11 keeps references to these option structs and fills them during parse, so they must be
  // declared here, where they outlive app.parse.
  zq::cli::RunOptions run;
  zq::cli::SaveOptions save;
  zq::cli::addRun(app, run);
  zq::cli::addSave(app, save);
  zq::cli::ExportOptions exportOptions;
  zq::cli::addExport(app, exportOptions);
  zq::cli::LipsyncOptions lipsync;
  zq::cli::addLipsync(app, lipsync);
  zq::cli::ValidateOptions validate;
  zq::cli::addValidate(app, validate);
  zq::cli::PanelOptions panel;
  zq::cli::addPanel(app, panel);
  zq::cli::ListOptions list;
  zq::cli::addList(app, list);
  zq::cli::InfoOptions info;
  zq::cli::addInfo(app, info);
  zq::cli::ServeOptions serve;
  zq::cli::addServe(app, serve);
  zq::farm::FarmOptions farm;
  zq::farm::addFarm(app, farm);
  zq::farm::MergeOptions merge;
  zq::farm::addMerge(app, merge);
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success &e) {  // --help, --version
    // Success derives from ParseError, so it has to be caught first; otherwise --help would end
    // with 2.
    return app.exit(e);
  } catch (const CLI::ParseError &e) {
    if (app.get_subcommands().empty() && argc > 1 && argv[1][0] != '-') {
      // A misspelt command: CLI11 would only say that one is required.
      std::string names;
      // Given a filter, get_subcommands lists the registered commands that pass it, here all of
      // them; without one, as in the test above, it gives those that were parsed.
      for (const CLI::App *sub : app.get_subcommands([](CLI::App *) { return true; }))
        names += (names.empty() ? "" : ", ") + sub->get_name();
      std::fprintf(stderr, "zqhost: unknown command \"%s\"; the commands: %s (see --help)\n", argv[1], names.c_str());
      return 2;
    }
    // Prints CLI11's own message. Its return value is dropped, so that faulty arguments give the
    // same 2 as the commands' own checks.
    app.exit(e);
    return 2;
  }
  // There is a front element because require_subcommand(1) makes parse throw unless exactly one
  // command was given.
  const std::string command = app.get_subcommands().front()->get_name();
  // Each command reports the faults it expects itself; anything else that is thrown still
  // ends as one message and exit 1, never as an abort.
  try {
    if (command == "run") return zq::cli::run(run);
    if (command == "save") return zq::cli::save(save);
    if (command == "export") return zq::cli::exportScene(exportOptions);
    if (command == "lipsync") return zq::cli::lipsync(lipsync);
    if (command == "validate") return zq::cli::validate(validate);
    if (command == "panel") return zq::cli::panel(panel);
    if (command == "list") return zq::cli::list(list);
    if (command == "info") return zq::cli::info(info);
    if (command == "serve") return zq::cli::serve(serve);
    if (command == "farm") return zq::farm::farm(farm);
    if (command == "merge") return zq::farm::merge(merge);
  } catch (const std::bad_alloc &) {
    // bad_alloc is itself a std::exception, so this handler must stand before the general one.
    std::fprintf(stderr, "zqhost %s: out of memory: the input asks for more than this machine can give\n",
                 command.c_str());
    return 1;
  } catch (const std::exception &e) {
    std::fprintf(stderr, "zqhost %s: %s\n", command.c_str(), e.what());
    return 1;
  }
  return 2;
}
