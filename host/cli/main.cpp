// zqhost: runs ZQ plug-in modules in scenes, as the ZQ host does.
#include <cstdio>

#include "commands.hpp"

int main(int argc, char **argv) {
  CLI::App app{"zqhost: loads ZQ plug-in modules and runs scenes with them"};
  app.require_subcommand(1);
  app.set_version_flag("--version", std::string("zqhost ") + ZQ_VERSION);
  zq::cli::RunOptions run;
  zq::cli::SaveOptions save;
  zq::cli::addRun(app, run);
  zq::cli::addSave(app, save);
  zq::cli::ValidateOptions validate;
  zq::cli::addValidate(app, validate);
  zq::cli::PanelOptions panel;
  zq::cli::addPanel(app, panel);
  zq::cli::ListOptions list;
  zq::cli::addList(app, list);
  zq::cli::InfoOptions info;
  zq::cli::addInfo(app, info);
  try {
    app.parse(argc, argv);
  } catch (const CLI::Success &e) {  // --help, --version
    return app.exit(e);
  } catch (const CLI::ParseError &e) {
    app.exit(e);
    return 2;
  }
  if (app.got_subcommand("run")) return zq::cli::run(run);
  if (app.got_subcommand("save")) return zq::cli::save(save);
  if (app.got_subcommand("validate")) return zq::cli::validate(validate);
  if (app.got_subcommand("panel")) return zq::cli::panel(panel);
  if (app.got_subcommand("list")) return zq::cli::list(list);
  if (app.got_subcommand("info")) return zq::cli::info(info);
  return 2;
}
