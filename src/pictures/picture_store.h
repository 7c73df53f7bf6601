// Every picture of the show in one list, in load order. Entries are
// appended and never removed; the store owns them.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "common/linked_list.h"
#include "common/load_result.h"
#include "pictures/picture.h"

namespace sp {

class PictureStore : public OwningList<Picture> {
 public:
  PictureStore() = default;
  PictureStore(const PictureStore&) = delete;
  PictureStore& operator=(const PictureStore&) = delete;
  virtual ~PictureStore();

  // append (OwningList): links the picture at the tail, count() + 1. Returns it.

  // First entry whose name equals `name` byte for byte; null if none. A
  // const store gives const pictures.
  Picture* findByName(std::string_view name);
  const Picture* findByName(std::string_view name) const;
  // Entry at 0-based position `index` from the head; null out of range.
  Picture* at(int index) const;
  // First entry whose fileName equals `file` ignoring ASCII case; null if
  // none. Never matches an entry with an empty fileName.
  Picture* findByFileName(std::string_view file) const;

  // If an entry of that file name exists, `picture` := that entry.
  // Otherwise a new picture is loaded onto `device` with loadPicture and, on
  // success, appended and `picture` := it. On failure the store's list is
  // unchanged and `picture` points to the new, unloaded picture (texture
  // null), which the store keeps alive but does not list.
  LoadResult findOrLoad(gfx::Device* device, std::string_view file, Picture*& picture);

 private:
  std::vector<std::unique_ptr<Picture>> unlisted_;  // failed find-or-load pictures
};

}  // namespace sp
