// Loading the real built modules in tests, as the host does.
#pragma once

#include <filesystem>
#include <string>

#include "loaded_handler.hpp"
#include "zqhost/host.hpp"
#include "zqhost/module.hpp"

namespace zq::test {

// A fresh scratch folder under the build tree, emptied on creation, of the running test
// case alone (its name and process are part of the folder name). It is removed when the
// test passes (a folder made outside a test, for a suite, when the program passes).
std::filesystem::path scratchDir(const std::string &name);

// Expects every slot of an instance table a handler activation fills (create, destroy,
// copy, load, save, describe) set, and slot 0, which no activation writes, still null.
void expectInstanceHooksFilled(const InstanceHooks &inst);

}  // namespace zq::test
