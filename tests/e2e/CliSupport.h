// Runs the built velk tool and reads what it printed.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace velk::e2e {

struct TRun {
  int Code = -1;
  std::string Out;
  std::string Err;
};

inline std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void Spit(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

inline std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// A scratch directory of its own, removed afterwards.
class TScratch {
 public:
  TScratch() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "velk-e2e-XXXXXX").string();
    Dir_ = mkdtemp(tmpl.data());
  }
  ~TScratch() { std::filesystem::remove_all(Dir_); }
  std::string Path(const std::string& name) const { return Dir_ + "/" + name; }
  const std::string& Dir() const { return Dir_; }

 private:
  std::string Dir_;
};

// velk with the arguments (each quoted), run from workDir, with input on stdin; env, when given,
// is an env(1) argument list that changes the environment ("-u DISPLAY", "DISPLAY=:1").
inline TRun RunVelk(const std::vector<std::string>& args, const std::string& input = {}, const std::string& workDir = {},
                    const std::string& env = {}) {
  TScratch io;
  Spit(io.Path("in"), input);
  std::string cmd;
  if (!workDir.empty()) cmd = "cd " + Quote(workDir) + " && ";
  if (!env.empty()) cmd += "env " + env + " ";
  cmd += Quote(std::string(VELK_BINARY_DIR) + "/velk");
  for (const auto& a : args) cmd += " " + Quote(a);
  cmd += " <" + Quote(io.Path("in")) + " >" + Quote(io.Path("out")) + " 2>" + Quote(io.Path("err"));
  const int status = std::system(cmd.c_str());
  TRun r;
  r.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.Out = Slurp(io.Path("out"));
  r.Err = Slurp(io.Path("err"));
  return r;
}

// The examples folder of the source tree (the test data folder is <root>/tests/data).
inline std::string ExamplesDir() {
  std::string data = VELK_TEST_DATA;
  return data.substr(0, data.rfind("/tests/data")) + "/examples";
}

}  // namespace velk::e2e
