/*
 * Helpers behind the FlashProgram fixture: reading a whole file, splitting text into lines, and
 * running vobisk-flash against simulated ports. The constructor writes the hex image that tests
 * name as image.fmw. Device keeps each simulated port alive in devices. Start prepends the program
 * path and defaults the working folder. Flash builds on Start and gathers the output, exit code
 * and error text.
 */
#include "tests/cli/flash_fixture.h"

#include <fstream>
#include <iterator>

namespace vobisk::test {

using namespace std::chrono_literals;

std::string Contents(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Only lines ended by '\n' are kept, so "a\nb" yields just "a" and empty text yields none.
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

FlashProgram::FlashProgram() {
  image = mkimage::MakeImage(256, 8, 77);
  folder.Write("image.fmw", mkimage::ToHexText(image));
}

SimPort& FlashProgram::Device(int com, sim::SimOptions options) {
  devices.push_back(std::make_unique<SimPort>(std::move(options), ports.path(), com));
  return *devices.back();
}

std::unique_ptr<ChildProgram> FlashProgram::Start(std::vector<std::string> args, ChildProgram::Options options) {
  args.insert(args.begin(), VOBISK_FLASH_PROGRAM);
  // Relative names such as image.fmw then resolve inside the fixture's folder.
  if (options.dir.empty()) options.dir = folder.path();
  return std::make_unique<ChildProgram>(args, options);
}

Finished FlashProgram::Flash(std::vector<std::string> args, ChildProgram::Options options) {
  // Error output goes to a file so that it can be read back whole once the program has ended.
  if (options.stderr_file.empty()) options.stderr_file = folder / "stderr.txt";
  const std::unique_ptr<ChildProgram> program = Start(std::move(args), options);
  Finished run;
  run.out = program->ReadAll(60s);
  run.exit_code = program->Wait(60s);
  run.err = Contents(options.stderr_file);
  return run;
}

}  // namespace vobisk::test
