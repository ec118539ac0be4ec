// What a person types into a value panel's control, checked as the host checks it: a file
// named for a sound or an image must be a file the module can read.
#include <filesystem>
#include <string>

#include "zqhost/errors.hpp"
#include "zqhost/xpanel.hpp"

namespace zq {

void typeIntoValuePanel(XPanelServices &panels, ZqXPanelID panel, const std::string &label, const std::string &text) {
  const bool file = label == "Name" || label == "File";
  if (file && !text.empty()) {
    // The module only says no; what is wrong with the file the host can tell.
    const std::filesystem::path path = text;
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (status.type() == std::filesystem::file_type::not_found)
      throw HostError("control \"" + label + "\": no such file: " + text);
    if (status.type() == std::filesystem::file_type::directory)
      throw HostError("control \"" + label + "\": " + text + " is a folder, expected a " +
                      (label == "Name" ? "sound" : "image") + " file");
  }
  try {
    panels.enterTaken(panel, label, text);
  } catch (const HostError &e) {
    if (!file) throw;
    throw HostError(std::string(e.what()) + ": the module cannot read it as " +
                    (label == "Name" ? "a sound (is it audio?)" : "an image"));
  }
}

}  // namespace zq
