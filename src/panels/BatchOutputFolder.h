// The destination folder of a batch, held by a directory handle from the
// start, so that every output lands inside that very folder: outputs are
// written to a new temporary file opened without following links, flushed,
// and renamed into place. A link planted at an output's name is never
// followed, and an entry that was not there to be replaced is never replaced.
#pragma once
#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/OutputFile.h"

namespace vt {

class BatchOutputFolder {
 public:
  // Opens the folder at path (file-system bytes); see ok() and error().
  explicit BatchOutputFolder(const std::string& path);
  ~BatchOutputFolder();
  BatchOutputFolder(const BatchOutputFolder&) = delete;
  BatchOutputFolder& operator=(const BatchOutputFolder&) = delete;

  bool ok() const { return mFd >= 0; }
  const std::string& error() const { return mError; }
  // The folder's own device and inode.
  const struct stat& status() const { return mStatus; }

  // What stands at name in the folder (a link itself, not its target).
  std::optional<struct stat> entry(const std::string& name) const;

  enum class Existing { Keep, Replace };

  // An output being written as `name` while it is encoded: a new temporary
  // file in the folder, opened without following links. put() moves it to
  // name; destroyed without, it is removed.
  class Output final : public OutputFile {
   public:
    ~Output() override;
    // With Keep, an entry that stands at name by now stays, and this fails.
    // False with the reason in *error; nothing is left behind then.
    bool put(Existing existing, std::string* error);

   private:
    friend class BatchOutputFolder;
    Output(int folder, std::string name);
    int mFolder;
    std::string mName, mTemporary;
    bool mPut = false;
  };
  // A new output; see its ok() and error().
  std::unique_ptr<Output> create(const std::string& name) const;

 private:
  int mFd = -1;
  struct stat mStatus {};
  std::string mError;
};

}  // namespace vt
