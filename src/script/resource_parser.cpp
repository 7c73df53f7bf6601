// The resource commands of the script, run in script order, each followed by
// a progress frame. A resource that fails to load ends loading with a result
// naming the file; the shell turns it into exit status 1.
//
// The last line of a script without a line end keeps an old rule: loadscene,
// loadkeys, loadpic, loadpict, loadmod and loadstream on it are not run;
// the other commands are run but get no progress frame; loading then ends.
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "pictures/font_atlas.h"
#include "pictures/picture_prefetch.h"
#include "script/field_conversions_local.h"
#include "script/script_cursor_local.h"
#include "script/show.h"

namespace sp {

namespace {

// A hostile script must not load without end: the built-in show loads well
// under a hundred resources, and each createpic holds a 512 x 512 texture.
constexpr int kMaxResources = 4096;
constexpr int kMaxCreatedPictures = 256;
// Pictures decoding or decoded ahead of their load at most (each may take up
// to 256 MiB).
constexpr int kPicturesAhead = 2;

enum class Command {
  LoadScene, LoadKeys, LoadPic, LoadPict, LoadPica, LoadAlpha, LoadText, LoadKeyMap, SetFont, CreatePic,
  LoadMod, LoadStream, None,
};

Command commandOf(std::string_view w) {
  static constexpr std::pair<const char*, Command> kTable[] = {
      {"loadscene", Command::LoadScene}, {"loadkeys", Command::LoadKeys},     {"loadpic", Command::LoadPic},
      {"loadpict", Command::LoadPict},   {"loadpica", Command::LoadPica},     {"loadalpha", Command::LoadAlpha},
      {"loadtext", Command::LoadText},   {"loadkeymap", Command::LoadKeyMap}, {"setfont", Command::SetFont},
      {"createpic", Command::CreatePic}, {"loadmod", Command::LoadMod},       {"loadstream", Command::LoadStream},
  };
  for (const auto& [keyword, c] : kTable)
    if (isCommand(w, keyword)) return c;
  return Command::None;
}

// Commands that are not run when their line runs into the end of the text.
bool droppedAtTextEnd(Command c) {
  return c == Command::LoadScene || c == Command::LoadKeys || c == Command::LoadPic || c == Command::LoadPict ||
         c == Command::LoadMod || c == Command::LoadStream;
}

struct Args {
  std::string name;
  std::string second;  // setfont's picture
  std::string file;
  uint32_t key = 0;
  bool endsText = false;
  std::string problem;
};

// Reads the arguments of a resource command from its line.
class ArgReader {
 public:
  explicit ArgReader(ScriptCursor& cursor) : cursor_(cursor) {}

  // False with a.problem set when the line does not hold the arguments.
  bool read(Command c, Args& a) {
    switch (c) {
      case Command::LoadMod:
      case Command::LoadStream:
        return readFile(a);
      case Command::CreatePic:
        if (!readName(a.name, a, "a picture name")) return false;
        cursor_.restOfLine(a.endsText);  // the rest of the line is ignored
        return true;
      case Command::SetFont:
        return readName(a.name, a, "a key map name") && readName(a.second, a, "a picture name");
      case Command::LoadPict: {
        if (!readName(a.name, a, "a picture name")) return false;
        // Characters after the key's digits end the line's reading, as its
        // conversion would, and the file has no default.
        const auto word = cursor_.word();
        const auto key = word ? leadingHex(*word) : std::nullopt;
        if (!key || !key->whole) {
          a.problem = "needs a hexadecimal colour key and then a file";
          return false;
        }
        a.key = key->value;
        return readFile(a);
      }
      default:
        return readName(a.name, a, "a name") && readFile(a);
    }
  }

 private:
  bool readName(std::string& out, Args& a, const char* what) {
    const auto w = cursor_.word();
    if (!w || w->size() > kMaxNameLength) {
      a.problem = std::string("needs ") + what + " of at most 255 characters";
      return false;
    }
    out = std::string(*w);
    a.endsText = cursor_.atEnd();
    return true;
  }

  bool readFile(Args& a) {
    const std::string_view f = cursor_.restOfLine(a.endsText);
    if (f.empty() || f.size() > kMaxNameLength) {
      a.problem = "needs a file name of 1 to 255 characters";
      return false;
    }
    a.file = std::string(f);
    return true;
  }

  ScriptCursor& cursor_;
};

bool loadsPicture(Command c) {
  return c == Command::LoadPic || c == Command::LoadPict || c == Command::LoadPica || c == Command::LoadAlpha;
}

bool namesFile(Command c) { return c != Command::None && c != Command::CreatePic && c != Command::SetFont; }

// The files the commands for which `wanted` holds will load, in script
// order, at most `limit`; lines that would be skipped or not run may be left
// out.
std::vector<std::string> namedFiles(std::string_view text, bool (*wanted)(Command), size_t limit) {
  std::vector<std::string> files;
  ScriptCursor cursor(text);
  while (files.size() < limit) {
    const std::string_view word = cursor.command();
    if (word.empty()) break;
    const Command c = commandOf(word);
    Args args;
    if (c != Command::None && ArgReader(cursor).read(c, args)) {
      if (args.endsText && droppedAtTextEnd(c)) break;
      if (wanted(c)) files.push_back(args.file);
      if (args.endsText) break;
    }
    if (!cursor.skipLine()) break;
  }
  return files;
}

class ResourceParser {
 public:
  ResourceParser(Show& show, const FrameContext& frame) : show_(show), frame_(frame), cursor_(show.scriptText) {}

  LoadResult run() {
    // Picture files are decoded a few ahead on worker threads while this
    // thread loads; see PicturePrefetch for why results stay the same.
    const unsigned cores = std::thread::hardware_concurrency();
    PicturePrefetch prefetch(namedFiles(show_.scriptText, loadsPicture, kMaxResources), cores > 1 ? 2 : 1,
                             kPicturesAhead);
    prefetch_ = &prefetch;
    for (;;) {
      const std::string_view word = cursor_.command();
      if (word.empty()) return LoadResult::success();
      line_ = cursor_.line();
      const Command c = commandOf(word);
      if (c == Command::None) {
        if (!cursor_.skipLine()) return LoadResult::success();
        continue;
      }
      Args args;
      if (!ArgReader(cursor_).read(c, args)) {
        show_.warn(line_, args.problem + "; line skipped");
        if (!cursor_.skipLine()) return LoadResult::success();
        continue;
      }
      if (args.endsText && droppedAtTextEnd(c)) return LoadResult::success();
      if (++resources_ > kMaxResources)
        return failure("more than " + std::to_string(kMaxResources) + " resource commands");
      if (c == Command::CreatePic && ++createdPictures_ > kMaxCreatedPictures)
        return failure("more than " + std::to_string(kMaxCreatedPictures) + " createpic pictures");
      if (LoadResult r = execute(c, args); !r) {
        // The parser's own failures already name the script and line.
        if (r.file != show_.scriptName) r.where = fileLine(show_.scriptName, line_);
        return r;
      }
      if (args.endsText) return LoadResult::success();
      cursor_.skipLine();
      if (!show_.settings().noProgressFrames) progressFrame();
    }
  }

 private:
  std::unique_ptr<Picture> newPicture(const std::string& name) {
    auto p = std::make_unique<Picture>();
    p->name = name;
    return p;
  }

  Picture* addPicture(std::unique_ptr<Picture> p) {
    return show_.pictures.append(std::move(p));
  }

  LoadResult execute(Command c, const Args& a) {
    switch (c) {
      case Command::LoadScene: {
        auto s = std::make_unique<Scene>();
        s->name = a.name;
        s->screenWidth = frame_.screenWidth;
        s->screenHeight = frame_.screenHeight;
        s->flareProbe = show_.flareProbe;
        s->pictureStore = &show_.pictures;
        if (LoadResult r = s->readSceneFile(frame_.device, a.file); !r) return r;
        show_.scenes.append(std::move(s));
        return LoadResult::success();
      }
      case Command::LoadKeys: {
        auto s = std::make_unique<Scene>();
        s->name = a.name;
        if (LoadResult r = s->readKeySetFile(a.file); !r) return r;
        s->screenWidth = frame_.screenWidth;
        s->screenHeight = frame_.screenHeight;
        show_.scenes.append(std::move(s));
        return LoadResult::success();
      }
      case Command::LoadPic:
      case Command::LoadPict:
      case Command::LoadPica: {
        auto p = newPicture(a.name);
        gfx::Device* device = frame_.device;
        LoadResult r = c == Command::LoadPic    ? p->loadPicture(device, a.file, prefetch_)
                       : c == Command::LoadPict ? p->loadKeyedPicture(device, a.file, a.key, prefetch_)
                                                : p->loadAlphaPicture(device, a.file, prefetch_);
        if (!r) return r;
        addPicture(std::move(p));
        return LoadResult::success();
      }
      case Command::LoadAlpha: {
        Picture* p = show_.pictures.findByName(a.name);
        if (!p) return failure("loadalpha names the picture '" + a.name + "', which is not loaded");
        return p->applyAlphaMask(frame_.device, a.file, prefetch_);
      }
      case Command::LoadText: {
        auto t = std::make_unique<TextResource>();
        t->name_ = a.name;
        if (LoadResult r = readTextFile(*t, a.file); !r) return r;
        show_.texts.append(std::move(t));
        return LoadResult::success();
      }
      case Command::LoadKeyMap: {
        auto k = std::make_unique<KeyMap>();
        k->name_ = a.name;
        if (LoadResult r = readKeyMapFile(*k, a.file, &show_.warnings); !r) return r;
        show_.keyMaps.append(std::move(k));
        return LoadResult::success();
      }
      case Command::SetFont: {
        KeyMap* k = show_.keyMaps.findByName(a.name);
        if (!k) return failure("setfont names the key map '" + a.name + "', which is not loaded");
        Picture* p = show_.pictures.findByName(a.second);
        if (!p) return failure("setfont names the picture '" + a.second + "', which is not loaded");
        k->picture = p;
        return LoadResult::success();
      }
      case Command::CreatePic:
        return createPicture(a.name);
      case Command::LoadMod:
      case Command::LoadStream: {
        show_.music.reset();
        MusicPlayer& music = show_.musicPlayer();
        return c == Command::LoadMod ? music.loadModule(a.file) : music.loadStream(a.file);
      }
      case Command::None:
        break;
    }
    return LoadResult::success();
  }

  // A picture that scenes can be drawn into: a 512 x 512 render-target
  // texture with the shared depth surface, or, when the device has no
  // render-target textures, a plain texture filled by copying.
  LoadResult createPicture(const std::string& name) {
    gfx::Device& d = *frame_.device;
    gfx::DisplayMode mode;
    d.GetDisplayMode(&mode);
    auto p = newPicture(name);
    if (gfx::succeeded(d.CreateTexture(512, 512, 1, gfx::usage::kRenderTarget, mode.format, gfx::Pool::Default,
                                       &p->texture))) {
      gfx::Surface* depth = nullptr;
      if (gfx::failed(d.CreateDepthStencilSurface(512, 512, show_.settings().depthFormat, 0, &depth)))
        return failure("createpic '" + name + "': no depth surface for rendering into it");
      if (show_.pictureDepthSurface) show_.pictureDepthSurface->Release();
      show_.pictureDepthSurface = depth;
      show_.pictureCopyFallback = 0;
    } else {
      if (gfx::failed(d.CreateTexture(512, 512, 1, 0, mode.format, gfx::Pool::Default, &p->texture)))
        return failure("createpic '" + name + "': no texture");
      show_.pictureCopyFallback = 1;
    }
    addPicture(std::move(p));
    return LoadResult::success();
  }

  LoadResult failure(const std::string& why) const {
    return LoadResult::failure(show_.scriptName, line_, why);
  }

  // Clear, the progress number moving right and fading in, present.
  void progressFrame() {
    gfx::Device& d = *frame_.device;
    d.Clear(0, nullptr, gfx::clear::kTarget | gfx::clear::kZBuffer, 0, 1.0f, 0);
    progress_ = 1.0 - (1.0 - progress_) * 0.9;
    char text[32];
    std::snprintf(text, sizeof text, "%.2lf", progress_);
    if (show_.fontAtlas) {
      d.BeginScene();
      const auto alpha = static_cast<uint32_t>(static_cast<int>(progress_ * 255));
      show_.fontAtlas->drawText(frame_, static_cast<float>(frame_.screenWidth * progress_ * 0.5),
                                static_cast<float>(frame_.screenHeight / 4), alpha << 24 | 0x00FFFFFF, text, 0);
      d.EndScene();
    }
    d.SetVertexShader(gfx::fvf::kScreenVertex);
    d.Present(nullptr, nullptr, nullptr, nullptr);
  }

  Show& show_;
  const FrameContext& frame_;
  ScriptCursor cursor_;
  PicturePrefetch* prefetch_ = nullptr;  // while run() runs
  int line_ = 1;
  double progress_ = 0.0;
  int resources_ = 0;
  int createdPictures_ = 0;
};

}  // namespace

LoadResult Show::parseResources(const FrameContext& frame) { return ResourceParser(*this, frame).run(); }

std::string firstNamedFile(std::string_view scriptText) {
  std::vector<std::string> files = namedFiles(scriptText, namesFile, 1);
  return files.empty() ? std::string() : std::move(files.front());
}

}  // namespace sp
