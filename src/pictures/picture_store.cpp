/*
 * Finds pictures in the store's linked list and loads a file's picture when no listed entry has it
 * yet. Position lookups step from the head; the others return the first match.
 */
#include "pictures/picture_store.h"

#include "common/ascii.h"

namespace sp {

PictureStore::~PictureStore() = default;

Picture* PictureStore::findByName(std::string_view name) {
  return findFirst([name](const Picture& p) { return p.name == name; });
}

const Picture* PictureStore::findByName(std::string_view name) const {
  return findFirst([name](const Picture& p) { return p.name == name; });
}

Picture* PictureStore::at(int index) const {
  if (index < 0) return nullptr;
  Picture* p = head;
  // Index 2 takes two steps; a list that ends sooner leaves p null, which is the out-of-range
  // answer.
  for (int i = 0; p && i < index; ++i) p = p->next;
  return p;
}

Picture* PictureStore::findByFileName(std::string_view file) const {
  if (file.empty()) return nullptr;
  return findFirst([file](const Picture& p) { return equalsIgnoringCase(p.fileName, file); });
}

LoadResult PictureStore::findOrLoad(gfx::Device* device, std::string_view file, Picture*& picture) {
  if (Picture* found = findByFileName(file)) {
    picture = found;
    return LoadResult::success();
  }
  auto fresh = std::make_unique<Picture>();
  LoadResult result = fresh->loadPicture(device, file);
  if (result) {
    picture = append(std::move(fresh));
  } else {
    // Moving the unique_ptr leaves the Picture where it is, so this pointer stays good. A later
    // request for the file finds no list entry and loads again.
    picture = fresh.get();
    unlisted_.push_back(std::move(fresh));
  }
  return result;
}

}  // namespace sp
