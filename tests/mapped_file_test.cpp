// Read-only mappings of a whole file.
#include "sys/mapped_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <utility>

#include "test_files.h"

namespace locatrix {
namespace {

TEST(MapFile, MapsTheWholeFile) {
  // The empty file matters because mmap refuses a length of zero. The last one is 9 + 70000 + 3 =
  // 70012 bytes, more than one page even where pages are 64 KiB, and its zero bytes show a length
  // taken from a terminator.
  const std::string cases[] = {"", "x", "%PDF-1.4\n" + std::string(70000, '\0') + "end"};
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(bytes.size());
    testing::ScratchDir dir;
    testing::write_file(dir.file("doc"), bytes);
    UniqueFd fd(::open(dir.file("doc").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fd.is_open());
    MappedFile mapped;
    ASSERT_TRUE(map_file(fd.get(), mapped));
    // The mapping outlives the descriptor, and a move takes it along.
    ASSERT_TRUE(fd.close());
    const MappedFile moved = std::move(mapped);
    EXPECT_EQ(moved.bytes(), bytes);
    // The source of a move has to give up its bytes, or two objects would stand for one mapping.
    EXPECT_TRUE(mapped.bytes().empty());  // NOLINT(bugprone-use-after-move)
  }
}

TEST(MapFile, NotARegularFileIsRefused) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const UniqueFd reading(ends[0]);
  const UniqueFd writing(ends[1]);
  const UniqueFd directory(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Two open descriptors without a regular file behind them, and one number that is no descriptor.
  for (const int fd : {reading.get(), directory.get(), -1}) {
    SCOPED_TRACE(fd);
    MappedFile mapped;
    EXPECT_FALSE(map_file(fd, mapped));
    EXPECT_TRUE(mapped.bytes().empty());
  }
}

}  // namespace
}  // namespace locatrix
