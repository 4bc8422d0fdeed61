// A file's bytes mapped read-only into memory, for readers that want the
// whole file at hand without holding a copy of it: the threads that read
// a PDF document share one mapping. The file must not shrink while it is
// mapped (a byte past its new end cannot be read).
#pragma once

#include <cstddef>
#include <string_view>

namespace locatrix {

// A read-only mapping, unmapped when its MappedFile goes. Move-only; a
// moved-from MappedFile maps nothing.
class MappedFile {
 public:
  MappedFile() = default;
  MappedFile(MappedFile&& other) noexcept : data_(other.data_), size_(other.size_) {
    other.data_ = nullptr;
    other.size_ = 0;
  }
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile() { unmap(); }

  std::string_view bytes() const { return {static_cast<const char*>(data_), size_}; }

 private:
  friend bool map_file(int fd, MappedFile& mapped);
  void unmap();
  void* data_ = nullptr;
  std::size_t size_ = 0;
};

// Maps the whole of the regular file open on `fd` into `mapped`, in place
// of what it mapped; false when the file cannot be looked at, is not a
// regular file, or cannot be mapped. An empty file maps to no bytes.
bool map_file(int fd, MappedFile& mapped);

}  // namespace locatrix
