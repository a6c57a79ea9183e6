// Where an encoder puts the file it makes: a block of memory, or the atomic
// writer's temporary file, written as the encoding goes so that a big
// picture's file is never held whole in memory.
#pragma once
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "platform/OutputFile.h"

namespace vt::codecs::detail {

class ByteSink {
 public:
  virtual ~ByteSink() = default;

  // Writes at the position, which moves past the bytes. False once anything
  // failed (no memory, a full disk); the sink then takes no more.
  bool write(const uint8_t* data, size_t size) {
    if (!writeAt(mPosition, data, size)) return false;
    mPosition += size;
    return true;
  }
  // Reads back from the position (libtiff rereads what it wrote).
  bool read(uint8_t* data, size_t size) {
    if (!readAt(mPosition, data, size)) return false;
    mPosition += size;
    return true;
  }
  void seek(uint64_t position) { mPosition = position; }
  uint64_t position() const { return mPosition; }
  void rewind() { mPosition = 0; }

  virtual uint64_t size() const = 0;
  virtual bool ok() const = 0;
  // Empties the sink, for an encoder that starts over.
  virtual bool clear() = 0;

 protected:
  virtual bool writeAt(uint64_t offset, const uint8_t* data, size_t size) = 0;
  virtual bool readAt(uint64_t offset, uint8_t* data, size_t size) = 0;

 private:
  uint64_t mPosition = 0;
};

class MemorySink final : public ByteSink {
 public:
  explicit MemorySink(std::vector<uint8_t>* bytes) : mBytes(bytes) {}
  uint64_t size() const override { return mBytes->size(); }
  bool ok() const override { return mOk; }
  bool clear() override {
    mBytes->clear();
    rewind();
    return mOk;
  }

 protected:
  bool writeAt(uint64_t offset, const uint8_t* data, size_t size) override {
    if (!mOk) return false;
    try {
      if (offset + size > mBytes->size()) mBytes->resize(offset + size);
    } catch (const std::bad_alloc&) {
      mOk = false;
      return false;
    }
    if (size > 0) std::copy(data, data + size, mBytes->begin() + long(offset));
    return true;
  }
  bool readAt(uint64_t offset, uint8_t* data, size_t size) override {
    if (offset + size > mBytes->size()) return false;
    std::copy(mBytes->begin() + long(offset), mBytes->begin() + long(offset + size), data);
    return true;
  }

 private:
  std::vector<uint8_t>* mBytes;
  bool mOk = true;
};

class FileSink final : public ByteSink {
 public:
  explicit FileSink(OutputFile* file) : mFile(file) {}
  uint64_t size() const override { return mFile->size(); }
  bool ok() const override { return mFile->ok(); }
  bool clear() override {
    rewind();
    return mFile->truncate();
  }
  OutputFile& file() { return *mFile; }

 protected:
  bool writeAt(uint64_t offset, const uint8_t* data, size_t size) override {
    return mFile->writeAt(offset, data, size);
  }
  bool readAt(uint64_t offset, uint8_t* data, size_t size) override { return mFile->readAt(offset, data, size); }

 private:
  OutputFile* mFile;
};

}  // namespace vt::codecs::detail
