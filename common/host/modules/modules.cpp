// Modules are found through /proc/self/exe, the executable the kernel started, which
// neither the current folder nor the environment can change.
#include "common/host/modules/modules.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

#include "common/host/window/window_module.h"

namespace host {

void* ModuleEntry(const std::string& file, const char* entry, std::string& error) {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        error = "cannot find the folder of this program (/proc/self/exe: " + ec.message() + ")";
        return nullptr;
    }
    const std::filesystem::path module = self.parent_path() / file;
    if (!std::filesystem::exists(module, ec)) {
        error = ec ? "cannot look for " + module.string() + " (" + ec.message() + ")"
                   : "there is no " + file + " beside " + self.string();
        return nullptr;
    }
    // Never closed: what it makes (a window, a recording) lives on in its code.
    void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = ::dlerror();
        error = reason != nullptr ? reason : "cannot load " + module.string();
        return nullptr;
    }
    void* found = ::dlsym(handle, entry);
    if (found == nullptr) error = module.string() + " has no " + entry;
    return found;
}

std::unique_ptr<Backend> OpenWindowModule(const std::string& program, const Options& options,
                                          std::string& error) {
    std::string why;
    auto open = reinterpret_cast<OpenWindowEntry>(
        ModuleEntry(window_module_file, window_module_entry, why));
    if (open == nullptr) {
        error = "the window cannot be opened: " + why;
        return nullptr;
    }
    return std::unique_ptr<Backend>(open(program, options, error));
}

}  // namespace host
