#include "imaging/modules.h"

#include <dlfcn.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <vector>

#include "base/error_text.h"

namespace imaging {

std::string ExecutableFolder() {
  std::vector<char> path(4096);
  const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (n <= 0) return {};
  return base::FolderOf(std::string(path.data(), static_cast<size_t>(n)));
}

namespace {

void* Open(const std::string& file, std::string& error) {
  const std::string folder = ExecutableFolder();
  std::vector<std::string> tries = {folder + file, folder + "../" POVOROT_MODULE_RELDIR "/" + file,
                                    std::string(POVOROT_MODULE_DIR) + "/" + file};
  // A program of the build tree (the window, a test) takes the tree's modules,
  // built beside the command-line tool; a copy elsewhere does not.
  const std::string tree = POVOROT_BUILD_TREE;
  if (folder.compare(0, tree.size(), tree) == 0) tries.push_back(tree + "cli/" + file);
  for (const std::string& path : tries) {
    if (::access(path.c_str(), F_OK) != 0) continue;
    if (void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return module;
    // The first that exists and fails says most.
    if (error.empty()) error = ::dlerror();
  }
  if (error.empty()) error = file + ": no such module beside the program or in " POVOROT_MODULE_DIR;
  return nullptr;
}

}  // namespace

void* ModuleSymbol(const std::string& file, const char* symbol, std::string& error) {
  // Modules stay loaded for the process; readers on several threads may ask at once.
  static std::mutex mutex;
  static std::map<std::string, void*> opened;
  std::lock_guard<std::mutex> lock(mutex);
  auto it = opened.find(file);
  if (it == opened.end()) {
    void* module = Open(file, error);
    if (module == nullptr) return nullptr;
    it = opened.emplace(file, module).first;
  }
  void* found = ::dlsym(it->second, symbol);
  if (found == nullptr) error = file + ": no " + symbol;
  return found;
}

}  // namespace imaging
