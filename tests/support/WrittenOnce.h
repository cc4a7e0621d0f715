// A fixture folder that costs seconds to write (more under the sanitizers) and comes out the same
// every time is written once per build of the test program, beside it, and copied into each test's
// folder. The copy is keyed to the program's own file, so a rebuilt writer writes it anew; test
// processes running side by side race only to publish it, and every loser's copy is dropped.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

namespace testsupport {

// Copies into `root` the folder that `write` makes, writing it first when this build has none.
inline bool CopyOfWrittenFolder(const std::string& name, const std::string& root,
                                const std::function<bool(const std::string&)>& write) {
  namespace fs = std::filesystem;
  struct stat program {};
  if (stat("/proc/self/exe", &program) != 0) return write(root);
  const fs::path store = fs::path(ZOR_BIN_DIR).parent_path() / "written-fixtures";
  const std::string stamp = std::to_string(program.st_size) + "-" + std::to_string(program.st_mtim.tv_sec) + "." +
                            std::to_string(program.st_mtim.tv_nsec);
  const fs::path done = store / (name + "-" + stamp);
  std::error_code ec;
  if (!fs::is_directory(done, ec)) {
    // Copies left by earlier builds go first.
    for (fs::directory_iterator it(store, ec), end; !ec && it != end; it.increment(ec))
      if (it->path().filename().string().starts_with(name + "-") && it->path().filename() != done.filename())
        fs::remove_all(it->path(), ec);
    ec.clear();
    const fs::path draft = store / (".draft-" + name + "-" + std::to_string(getpid()));
    fs::remove_all(draft, ec);
    fs::create_directories(draft, ec);
    if (ec || !write(draft.string())) {
      fs::remove_all(draft, ec);
      return false;
    }
    fs::rename(draft, done, ec);
    if (ec) fs::remove_all(draft, ec);  // another process published it first
  }
  // Files keep the times they were written at, so that anything ordered by date is ordered as if
  // written here.
  for (fs::recursive_directory_iterator it(done, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path target = fs::path(root) / fs::relative(it->path(), done, ec);
    if (ec) return false;
    if (it->is_directory(ec)) {
      fs::create_directories(target, ec);
    } else {
      fs::copy_file(it->path(), target, fs::copy_options::overwrite_existing, ec);
      if (!ec) fs::last_write_time(target, fs::last_write_time(it->path(), ec), ec);
    }
    if (ec) return false;
  }
  return !ec;
}

}  // namespace testsupport
