#include "pictures/picture_store.h"

#include "common/ascii.h"

namespace sp {

PictureStore::~PictureStore() = default;

Picture* PictureStore::append(std::unique_ptr<Picture> picture) {
  if (!picture) return nullptr;
  Picture* p = picture.get();
  owned_.push_back(std::move(picture));
  p->next = nullptr;
  if (tail) {
    tail->next = p;
  } else {
    head = p;
  }
  tail = p;
  ++count;
  return p;
}

Picture* PictureStore::findByName(std::string_view name) const {
  for (Picture* p = head; p; p = p->next) {
    if (p->name == name) return p;
  }
  return nullptr;
}

Picture* PictureStore::at(int index) const {
  if (index < 0) return nullptr;
  Picture* p = head;
  for (int i = 0; p && i < index; ++i) p = p->next;
  return p;
}

Picture* PictureStore::findByFileName(std::string_view file) const {
  if (file.empty()) return nullptr;
  for (Picture* p = head; p; p = p->next) {
    if (equalsIgnoringCase(p->fileName, file)) return p;
  }
  return nullptr;
}

LoadResult PictureStore::findOrLoad(std::string_view file, std::unique_ptr<Picture> fresh, Picture*& picture) {
  if (Picture* found = findByFileName(file)) {
    picture = found;
    return LoadResult::success();
  }
  if (!fresh) {
    picture = nullptr;
    return LoadResult::failure(std::string(file), "no picture to load into");
  }
  LoadResult result = fresh->loadPicture(file);
  if (result) {
    picture = append(std::move(fresh));
  } else {
    picture = fresh.get();
    unlisted_.push_back(std::move(fresh));
  }
  return result;
}

}  // namespace sp
