// A program started by another with a command line gets it from GetCommandLineA as written; the
// parameters must follow SplitCommandLine's rules, not the C runtime's (which reads \" as a quote
// and keeps an empty pair of quotes as a parameter).
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vobisk {
namespace {

using Params = std::vector<std::string>;

// The parameters print_parameters.exe (next to this test) reports for the command line.
Params ParametersSeenBy(const std::string& command_line) {
  char self[MAX_PATH] = {};
  ::GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string program = self;
  program = program.substr(0, program.find_last_of("\\/") + 1) + "print_parameters.exe";

  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  if (!::CreatePipe(&read_end, &write_end, &inherit, 0)) return {"no pipe"};
  ::SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = write_end;
  startup.hStdError = write_end;
  PROCESS_INFORMATION process{};
  std::string line = command_line;
  const BOOL started =
      ::CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
  ::CloseHandle(write_end);
  if (!started) {
    ::CloseHandle(read_end);
    return {"not started"};
  }
  std::string output;
  char buffer[256];
  DWORD n = 0;
  while (::ReadFile(read_end, buffer, sizeof buffer, &n, nullptr) && n > 0) output.append(buffer, n);
  ::WaitForSingleObject(process.hProcess, INFINITE);
  ::CloseHandle(process.hProcess);
  ::CloseHandle(process.hThread);
  ::CloseHandle(read_end);

  // Lines "[parameter]", ended by CR LF (standard output is in text mode).
  Params parameters;
  for (std::size_t start = 0, end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = output.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() >= 2) parameters.push_back(line.substr(1, line.size() - 2));
  }
  return parameters;
}

TEST(CommandLineOnWindows, TheProgramSplitsTheCommandLineItWasStartedWith) {
  struct Case {
    const char* line;
    Params parameters;
  };
  const Case cases[] = {
      {"update.exe /run /close", {"update.exe", "/run", "/close"}},
      {"update.exe \"/ru\"n \"\" /close", {"update.exe", "/run", "/close"}},
      {"update.exe \"C:\\fw\\\" /run", {"update.exe", "C:\\fw\\", "/run"}},
      {"\"C:\\Program Files\\Vobisk\\update.exe\"\t/run", {"C:\\Program Files\\Vobisk\\update.exe", "/run"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(ParametersSeenBy(c.line), c.parameters);
  }
}

}  // namespace
}  // namespace vobisk
