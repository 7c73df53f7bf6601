// The show's eight LightWave scenes (LWSC version 1, the text LightWave 5
// writes) and their objects. Motions are sampled from smooth paths every few
// frames; the player's key interpolation passes a cubic through the keys, so
// evenly spaced samples of a smooth path play back without overshoot.
//
// Which scene uses what:
//   t1, t1b  dawn colonnade: planar-Y sand dunes (smooth, textured), solid
//            pillars, a smooth glowing sun with a flare, warm fog
//   t2       orbit: spherical-mapped planet, transparent rings, solid moons,
//            stars, coloured lights with range, a flared sun
//   t3       wire city: outline towers, outline-transparent domes, planar-Y
//            neon ground, street lights with range, a flared beacon, fog
//   t4       monoliths: cubic-mapped slabs, a planar-X mural wall, a smooth
//            orb, three ranged lights with flares
//   t5       tunnel: smooth tube, planar-Z mapped gates, crystals, fog,
//            a light travelling with the camera, a flare at the far end
//   t6       crystal garden: transparent leaves, spherical-X marble orbs,
//            fireflies with range and flares, green fog
//   black    nothing but a light and a camera
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "generator.h"
#include "objects.h"

namespace showdata {
namespace {

// One pose at one frame. The defaults describe an unrotated object at natural size, so the lambdas
// below set just the channels they animate. Scale has to default to 1, because zero would collapse
// the object to a point.
struct Key {
  Vec3 pos;
  double heading = 0, pitch = 0, bank = 0;  // degrees
  Vec3 scale{1, 1, 1};
  double frame = 0;
};
using Motion = std::vector<Key>;

// A motion with a single key at frame 0, for things that do not move. It goes through the same
// writer as a sampled path.
Motion still(Vec3 pos, double heading = 0, double pitch = 0, double bank = 0, Vec3 scale = {1, 1, 1}) {
  Key k;
  k.pos = pos;
  k.heading = heading;
  k.pitch = pitch;
  k.bank = bank;
  k.scale = scale;
  return {k};
}

// Samples `f` at frames 0, step, 2 step ... up to and including `last`.
Motion sampled(int last, int step, const std::function<Key(double frame)>& f) {
  Motion m;
  // The loop has no end condition because the last key must land exactly on `last`, even when
  // `step` does not divide it: last 50 with step 20 gives keys at 0, 20, 40 and 50. `step` must be
  // above zero or the loop would not advance.
  for (int fr = 0;; fr += step) {
    if (fr > last) fr = last;
    Key k = f(fr);
    // Set after the call, so a path function need not fill in the frame and cannot put a key at
    // the wrong time.
    k.frame = fr;
    m.push_back(k);
    if (fr == last) break;
  }
  return m;
}

// A camera on `path` looking at `target`; headings are unwrapped so the
// interpolation never swings the long way round.
Motion lookAt(int last, int step, const std::function<Vec3(double)>& path, const std::function<Vec3(double)>& target,
              const std::function<double(double)>& bank = {}) {
  // Capturing by reference is fine here because `sampled` makes all its calls before it returns
  // and keeps no copy of the function.
  Motion m = sampled(last, step, [&](double fr) {
    Key k;
    k.pos = path(fr);
    const Vec3 d = target(fr) - k.pos;
    // Heading 0 looks along +z and 90 along +x, the same angle convention as `orbit`. A camera at
    // orbit angle a that faces the axis therefore has heading a + 180, give or take whole turns.
    k.heading = std::atan2(d.x, d.z) * 180 / kPi;
    // Positive pitch looks down, hence the minus on d.y. Path and target should not meet or pass
    // straight above one another, since the heading then drops to 0 or flips between two keys.
    k.pitch = std::atan2(-d.y, std::hypot(d.x, d.z)) * 180 / kPi;
    // An omitted `bank` is an empty std::function, and calling one throws, so test it first.
    k.bank = bank ? bank(fr) : 0;
    return k;
  });
  // Works forward because each key is compared with its already corrected predecessor: 170
  // followed by -170 becomes 170, 190. Corrections add up, so a later raw angle may be several
  // turns off, which is why these are loops and not single tests. Headings may end up outside
  // -180..180.
  for (size_t i = 1; i < m.size(); ++i) {
    while (m[i].heading - m[i - 1].heading > 180) m[i].heading -= 360;
    while (m[i].heading - m[i - 1].heading < -180) m[i].heading += 360;
  }
  return m;
}

// Several entries may name the same file, each with its own motion; the shards, moonlets of one
// mesh, gates and crystals are placed this way.
struct ObjectEntry {
  std::string file;  // show name, "data\\..."
  Motion motion;
};

// Lights are filled by position in brace lists, so the field order matters: swapping `range` and
// `flare`, both doubles, would still compile and change every light.
struct LightEntry {
  std::string name;
  Motion motion;
  uint32_t colour = 0xFFFFFF;
  double intensity = 1;
  double range = 0;  // metres; 0 = no falloff
  double flare = 0;  // FlareIntensity; 0 = no lens flare
};

struct SceneDesc {
  std::string name;
  // Must agree with the `last` given to `sampled` and `lookAt`, which repeat the number by hand.
  // At the 30 frames per second written below, 420 frames last 14 seconds.
  int lastFrame = 0;
  std::vector<ObjectEntry> objects;
  uint32_t ambient = 0xFFFFFF;
  double ambientIntensity = 0.2;
  std::vector<LightEntry> lights;
  Motion camera;
  // A larger factor narrows the view; scenes that want a stronger sense of speed go lower, such as
  // 2.2 in the tunnel.
  double zoom = 3.2;
  double fogDistance = 0;  // metres; 0 = no fog
  uint32_t fogColour = 0;
  uint32_t backdrop = 0;
};

// ---- LWSC text ----

class Text {
 public:
  // Appends without a line break, so a line can be built from pieces; `line` is what ends it. Each
  // call returns the object to allow chaining.
  Text& operator<<(const std::string& s) {
    out_ += s;
    return *this;
  }
  Text& num(double v) {
    char buf[48];
    // Prints six decimals, the form used for reals throughout the file. snprintf cuts off anything
    // beyond 47 characters instead of running past the buffer.
    std::snprintf(buf, sizeof buf, "%f", v);
    out_ += buf;
    return *this;
  }
  Text& line(const std::string& s) {
    out_ += s;
    out_ += '\n';
    return *this;
  }
  const std::string& str() const { return out_; }

 private:
  std::string out_;
};

// Turns 0x00RRGGBB into three decimal numbers, so 0xFFC8A0 gives "255 200 160". The top byte is
// ignored.
std::string rgb(uint32_t c) {
  return std::to_string((c >> 16) & 255) + " " + std::to_string((c >> 8) & 255) + " " + std::to_string(c & 255);
}

// Writes a motion block: the channel count, the key count, then two lines per key. The 9 must
// match the number of values in the inner loop, and their order is fixed by the format: position,
// heading, pitch and bank, scale.
void motion(Text& t, const std::string& keyword, const Motion& m) {
  t.line(keyword + " (unnamed)");
  t.line("  9");
  t.line("  " + std::to_string(m.size()));
  for (const Key& k : m) {
    t << "  ";
    for (double v : {k.pos.x, k.pos.y, k.pos.z, k.heading, k.pitch, k.bank, k.scale.x, k.scale.y, k.scale.z}) {
      t.num(v) << " ";
    }
    t.line("");
    // The frame goes out as a whole number. The cast loses nothing, because `sampled` takes its
    // frames from an int and `still` leaves 0.
    t << "  " << std::to_string(static_cast<int>(k.frame)) << " 0 0.000000 0.000000 0.000000\n";
  }
  t.line("EndBehavior 1");
}

// Builds the whole scene in memory so that writing it is one step. The text is positional: lines
// after a LoadObject or AddLight belong to that item until the next one begins, so an item's
// settings must stay inside its loop pass.
std::string sceneText(const SceneDesc& s) {
  Text t;
  t.line("LWSC").line("1").line("");
  t.line("FirstFrame 1").line("LastFrame " + std::to_string(s.lastFrame)).line("FrameStep 1");
  t.line("PreviewFirstFrame 0").line("PreviewLastFrame " + std::to_string(s.lastFrame)).line("PreviewFrameStep 1");
  t.line("FramesPerSecond 30.000000").line("");
  for (const ObjectEntry& o : s.objects) {
    t.line("LoadObject " + o.file).line("ShowObject 6 7");
    motion(t, "ObjectMotion", o.motion);
    t.line("ShadowOptions 7").line("");
  }
  t.line("AmbientColor " + rgb(s.ambient));
  t << "AmbIntensity ";
  // `num` leaves the line open, and the empty `line` closes it. The same pair ends the other
  // numeric settings.
  t.num(s.ambientIntensity).line("");
  t.line("");
  for (const LightEntry& l : s.lights) {
    t.line("AddLight").line("LightName " + l.name).line("ShowLight 0 7");
    motion(t, "LightMotion", l.motion);
    t.line("LightColor " + rgb(l.colour));
    t << "LgtIntensity ";
    t.num(l.intensity).line("");
    t.line("LightType 1");
    // Zero means the feature is off, so the whole group is left out and the light shines at any
    // distance. The flare group below works the same way.
    if (l.range > 0) {
      t.line("LightFalloff 1");
      t << "LightRange ";
      t.num(l.range).line("");
    }
    if (l.flare > 0) {
      t.line("LensFlare 1");
      t << "FlareIntensity ";
      t.num(l.flare).line("");
      t.line("FlareNominalDistance 1.000000").line("FlareOptions 11").line("FlareRingSize 1.000000");
    }
    t.line("ShadowType 0").line("");
  }
  t.line("ShowCamera 1 2");
  motion(t, "CameraMotion", s.camera);
  t << "ZoomFactor ";
  t.num(s.zoom).line("");
  t.line("RenderMode 2").line("RayTraceEffects 0").line("Resolution 1").line("Letterbox 0");
  t.line("PixelAspectRatio 0").line("SegmentMemory 2200000").line("Antialiasing 0").line("AdaptiveSampling 1");
  t.line("AdaptiveThreshold 8").line("FilmSize 2").line("FieldRendering 0").line("MotionBlur 0");
  t.line("DepthOfField 0").line("");
  t.line("SolidBackdrop 1").line("BackdropColor " + rgb(s.backdrop));
  t.line("ZenithColor 0 40 80").line("SkyColor 120 180 240").line("GroundColor 50 40 30").line("NadirColor 100 80 60");
  // Fog starts at the camera, with a minimum distance of 0, and is complete at `fogDistance`.
  // Scenes with fog give it the backdrop's colour, so geometry fades into the background without a
  // visible edge.
  if (s.fogDistance > 0) {
    t.line("FogType 1").line("FogMinDist 0.000000");
    t << "FogMaxDist ";
    t.num(s.fogDistance).line("");
    t.line("FogColor " + rgb(s.fogColour));
  } else {
    t.line("FogType 0");
  }
  t.line("DitherIntensity 1").line("AnimatedDither 0").line("");
  t.line("ViewMode 5").line("ViewAimpoint 0.000000 0.000000 0.000000").line("ViewDirection 0.000000 -0.174533 0.000000");
  t.line("ViewZoomFactor 3.200000").line("LayoutGrid 9").line("GridSize 1.000000").line("ShowMotionPath 1");
  t.line("ShowSafeAreas 0").line("ShowBGImage 0").line("ShowFogRadius 0").line("ShowRedraw 0");
  return t.str();
}

bool writeText(const std::string& path, const std::string& text) {
  // Binary mode keeps '\n' as a single byte on Windows too, so the output is the same on each
  // platform.
  FILE* f = std::fopen(path.c_str(), "wb");
  bool ok = f && std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // Buffered data may reach the disk as late as fclose, so its result counts as well. The file is
  // also closed after a short write.
  if (f && std::fclose(f) != 0) ok = false;
  if (!ok) std::fprintf(stderr, "make_show_data: cannot write %s\n", path.c_str());
  return ok;
}

// ---- scene building ----

class Builder {
 public:
  // Keeps a reference, so `out` must outlive the builder.
  explicit Builder(const OutDir& out) : out_(out) {}

  // Writes an object file once; returns its show name.
  std::string object(const std::string& file, const Mesh& mesh, const SurfaceDesc& surface) {
    const std::string show = "data\\" + file;
    // The file name alone decides. A second call with the same name returns early without
    // comparing mesh or surface, so different content needs a different name. This lets t1 and t1b
    // both build the colonnade while its files are written once.
    if (written_.count(file)) return show;
    // A failure is remembered and the name still returned, so scene functions need no checks
    // between objects; `scene` then refuses to write. The flag is not reset, so one failed object
    // stops the later scenes too.
    if (!writeObject(out_.path(file), mesh, surface)) ok_ = false;
    written_[file] = true;
    return show;
  }
  bool scene(const SceneDesc& s) {
    if (!ok_) return false;
    return writeText(out_.path(s.name + ".lws"), sceneText(s));
  }
  bool ok() const { return ok_; }

 private:
  const OutDir& out_;
  std::map<std::string, bool> written_;
  bool ok_ = true;
};

// A point on a circle around the y axis: angle 0 lies on +z and 90 on +x, so orbit(11, 90, 4) is
// about (11, 4, 0).
Vec3 orbit(double radius, double angleDeg, double y) {
  const double a = angleDeg * kPi / 180;
  return {radius * std::sin(a), y, radius * std::cos(a)};
}

// Stays within 0.6 + 0.35 = 0.95 m of zero. It is a plain function because `terrain` takes a
// function pointer, and it sees mesh coordinates, before the object's own offset is added.
double dunes(double x, double z) {
  return 0.6 * std::sin(x * 0.11) * std::cos(z * 0.07) + 0.35 * std::sin(x * 0.031 + z * 0.05);
}

double flat(double, double) { return 0; }

// Dawn colonnade: shared by t1 and t1b, which differ in their cameras.
std::vector<ObjectEntry> colonnade(Builder& b) {
  // Static because SurfaceDesc holds a bare pointer to the map, which must stay valid as long as
  // the description is used. The other scenes' maps follow the same pattern.
  static const TextureMap sandMap{"Planar Image Map", "data\\tex_sand.jpg", 1, {20, 1, 20}, {}};
  std::vector<ObjectEntry> objs;
  objs.push_back({b.object("t1_dunes.lwo", terrain(240, 48, dunes),
                           {"Dunes", 0xE0B080, true, false, 0, 0, &sandMap}),
                  still({0, -0.5, 20})});
  // Pillars, caps and lintels share a surface and stand still, so they merge into one object.
  // Boxes are centred, so heights are offsets to the middle: pillars span -0.5 to 8.5, caps 8.5 to
  // 9.1, lintels 9.05 to 9.95. A lintel 14.2 wide ends flush with the caps, whose outer edges are
  // at 6 + 1.1 = 7.1.
  Mesh pillars;
  for (int side = -1; side <= 1; side += 2)
    for (int i = 0; i < 10; ++i) {
      Mesh p = box({1.4, 9, 1.4});
      pillars.append(p, {side * 6.0, 4.0, -30.0 + i * 9.0});
      Mesh cap = box({2.2, 0.6, 2.2});
      pillars.append(cap, {side * 6.0, 8.8, -30.0 + i * 9.0});
    }
  for (int i = 0; i < 10; i += 3) {
    Mesh lintel = box({14.2, 0.9, 1.8});
    pillars.append(lintel, {0, 9.5, -30.0 + i * 9.0});
  }
  objs.push_back({b.object("t1_pillars.lwo", pillars, {"Terracotta", 0xC0643C}), still({})});
  objs.push_back({b.object("t1_sun.lwo", sphere(12, 24, 12), {"Sun", 0xFFE8B0, true, false, 0, 1.0}),
                  still({0, 24, 175})});
  // Drifting glass shards above the colonnade.
  Mesh shard = bipyramid(0.8, 2.6, 5);
  const std::string shardFile =
      b.object("t1_shard.lwo", shard, {"Glass", 0x90E0F0, false, false, 110});
  for (int i = 0; i < 6; ++i) {
    // `phase` spreads the six shards out in sway, bob and heading so they do not move in step. It
    // is in degrees for the sway and heading but feeds the bob's sine directly as radians, where
    // it serves as a mere offset.
    const double phase = i * 60.0, z = -20.0 + i * 11;
    objs.push_back({shardFile, sampled(420, 20, [=](double fr) {
                      Key k;
                      k.pos = {std::sin((fr * 0.6 + phase) * kPi / 180) * 3, 12 + std::sin((fr + phase) * 0.02) * 1.5, z};
                      // Left to grow past 360, up to 630 plus the phase. Wrapping it would make
                      // the interpolation spin the shard backwards between two keys.
                      k.heading = fr * 1.5 + phase;
                      k.bank = 15;
                      return k;
                    })});
  }
  return objs;
}

// The sun sphere is centred at z 175 with radius 12, so its near point is at 163. The light with
// the flare sits at 160, just in front of it on the camera's side.
std::vector<LightEntry> dawnLights() {
  return {
      {"Sun", still({0, 24, 160}), 0xFFD8A0, 1.2, 0, 4.0},
      {"Sky", still({-60, 80, -40}), 0x88A8D0, 0.45, 0, 0},
      {"SunFace", still({0, 22, 140}), 0xFFE0A0, 3.0, 22, 0},  // lights the sun's face and the far dunes
  };
}

// Travels from z -48 to 23.4 and sways 1.5 m at most, well inside the caps, whose inner edges are
// 4.9 m from the axis. The target stays over 100 m ahead, so the view keeps facing the sun.
bool t1(Builder& b) {
  SceneDesc s;
  s.name = "t1";
  s.lastFrame = 420;
  s.objects = colonnade(b);
  s.ambient = 0xFFC8A0;
  s.ambientIntensity = 0.22;
  s.lights = dawnLights();
  // Down the colonnade towards the sun, rising slowly.
  s.camera = lookAt(420, 10,
                    [](double f) { return Vec3{std::sin(f * 0.012) * 1.5, 2.2 + f * 0.008, -48 + f * 0.17}; },
                    [](double f) { return Vec3{std::sin(f * 0.009) * 4, 6 + f * 0.01, 60 + f * 0.2}; },
                    [](double f) { return std::sin(f * 0.015) * 2; });
  // The sun is about 224 m from the camera at the start, so a much shorter fog distance would
  // swallow it.
  s.fogDistance = 260;
  s.fogColour = 0xD09868;
  s.backdrop = 0xD09868;
  return b.scene(s);
}

// Camera x stays between 10.5 and 15.5, outside the caps at 7.1, and y between 0.8 and 2.4, above
// dunes that reach at most 0.45. `colonnade` samples its shards to frame 420, so both scenes need
// that length.
bool t1b(Builder& b) {
  SceneDesc s;
  s.name = "t1b";
  s.lastFrame = 420;
  s.objects = colonnade(b);
  s.ambient = 0xFFC8A0;
  s.ambientIntensity = 0.22;
  s.lights = dawnLights();
  // A fast low run along the outside of the colonnade, banking into it.
  s.camera = lookAt(420, 10,
                    [](double f) { return Vec3{13 - std::sin(f * 0.02) * 2.5, 1.6 + std::sin(f * 0.015) * 0.8, -60 + f * 0.27}; },
                    [](double f) { return Vec3{0, 6, -30 + f * 0.27}; }, [](double f) { return -8 + std::sin(f * 0.03) * 6; });
  s.zoom = 2.4;
  s.fogDistance = 260;
  s.fogColour = 0xD09868;
  s.backdrop = 0xD09868;
  return b.scene(s);
}

bool t2(Builder& b) {
  // The size is the planet's diameter, 2 x 8, and must change with the radius.
  static const TextureMap planetMap{"Spherical Image Map", "data\\tex_planet.jpg", 1, {16, 16, 16}, {}};
  SceneDesc s;
  s.name = "t2";
  s.lastFrame = 600;
  s.objects.push_back({b.object("t2_planet.lwo", sphere(8, 36, 18),
                                {"Planet", 0xFFFFFF, true, false, 0, 0, &planetMap}),
                       sampled(600, 20, [](double f) {
                         Key k;
                         // Reaches exactly 360 at frame 600, one full turn. `sampled` does no
                         // unwrapping, so the angle has to increase steadily.
                         k.heading = f * 0.6;
                         k.bank = 12;
                         return k;
                       })});
  s.objects.push_back({b.object("t2_ring.lwo", torus(13, 0.7, 64, 6), {"Ring", 0x50D0D0, false, false, 150}),
                       still({}, 0, 8, 12, {1, 0.25, 1})});
  s.objects.push_back({b.object("t2_ring2.lwo", torus(16.5, 0.35, 72, 4), {"OuterRing", 0xE0A060, false, false, 170}),
                       still({}, 30, 8, 12, {1, 0.3, 1})});
  // `tilt` is a height, not an angle: y peaks at tilt * 0.3 where x peaks, which leans the orbit.
  // The first moon rises 1.8 m at x = 22.
  const struct {
    const char* file;
    double radius, size, speed, phase, tilt;
    uint32_t colour;
  } moons[] = {
      {"t2_moon1.lwo", 22, 1.4, 0.9, 0, 6, 0xA09080},
      {"t2_moon2.lwo", 30, 2.0, 0.55, 140, -4, 0xB06048},
      {"t2_moon3.lwo", 38, 1.0, 0.4, 260, 10, 0x8090B0},
  };
  for (const auto& m : moons) {
    const std::string file = b.object(m.file, sphere(m.size, 16, 8), {"Moon", m.colour});
    s.objects.push_back({file, sampled(600, 10, [m](double f) {
                           Key k;
                           const double a = (m.phase + f * m.speed) * kPi / 180;
                           k.pos = {std::sin(a) * m.radius, std::sin(a) * m.tilt * 0.3, std::cos(a) * m.radius};
                           k.heading = f * 2;
                           return k;
                         })});
  }
  Mesh stars;
  Rng rng(77);
  for (int i = 0; i < 500; ++i) {
    // A uniform height u with a uniform angle spreads points evenly over a sphere; picking two
    // angles instead would crowd the poles. u must stay within -1..1 for the square root.
    const double u = rng.range(-1, 1), a = rng.range(0, 2 * kPi), r = 320;
    const Vec3 c{std::sqrt(1 - u * u) * std::cos(a) * r, u * r, std::sqrt(1 - u * u) * std::sin(a) * r};
    const double sz = rng.range(0.4, 1.1);
    Mesh star;
    const uint32_t p0 = star.add(c + Vec3{0, sz, 0}), p1 = star.add(c + Vec3{sz, -sz, 0}),
                   p2 = star.add(c + Vec3{-sz, -sz, sz});
    // The stars surround the camera, so they face the origin; facing outward they would show their
    // hidden side.
    star.face({p0, p1, p2}, c * -1);
    stars.append(star, {});
  }
  s.objects.push_back({b.object("t2_stars.lwo", stars, {"Stars", 0xD8E8FF}), still({})});
  s.ambient = 0x8090C0;
  s.ambientIntensity = 0.5;
  // Magenta and Cyan start opposite each other. Cyan is 0.2 degrees per frame slower, so the gap
  // closes from 180 to 60 by frame 600.
  s.lights = {
      {"Sun", still({-90, 30, -60}), 0xFFF0D8, 1.3, 0, 3.0},
      {"Magenta", sampled(600, 10,
                          [](double f) {
                            Key k;
                            k.pos = orbit(11, f * 1.3, std::sin(f * 0.02) * 4);
                            return k;
                          }),
       0xFF40B0, 1.6, 9, 0},
      {"Cyan", sampled(600, 10,
                       [](double f) {
                         Key k;
                         k.pos = orbit(11, 180 + f * 1.1, -std::sin(f * 0.02) * 4);
                         return k;
                       }),
       0x40E0FF, 1.6, 9, 0},
  };
  s.camera = lookAt(600, 10, [](double f) { return orbit(42 - f * 0.02, 150 + f * 0.35, 6 + std::sin(f * 0.012) * 9); },
                    [](double) { return Vec3{0, 0, 0}; }, [](double f) { return std::sin(f * 0.01) * 5; });
  s.zoom = 3.0;
  s.backdrop = 0x040814;
  return b.scene(s);
}

bool t3(Builder& b) {
  static const TextureMap gridMap{"Planar Image Map", "data\\tex_grid.jpg", 1, {12, 1, 12}, {}};
  SceneDesc s;
  s.name = "t3";
  s.lastFrame = 700;
  s.objects.push_back({b.object("t3_ground.lwo", terrain(400, 20, flat), {"Grid", 0xFFFFFF, false, false, 0, 0, &gridMap}),
                       still({})});
  Mesh towers, domes;
  Rng rng(303);
  for (int gx = -6; gx <= 6; ++gx)
    for (int gz = -6; gz <= 6; ++gz) {
      if (gx == 0 || gz == 0) continue;  // avenues
      // Towers get lower away from the centre: the factor is about 0.94 at (1, 1) and 0.66 at (6,
      // 6). The height is drawn before the dome test, so domes use up a random number too, and
      // moving this line would reshuffle the city.
      const double h = rng.range(6, 28) * (1.0 - 0.04 * std::hypot(gx, gz));
      // Scatters domes in a fixed diagonal pattern, for instance at gx 2, gz 1, where 2 + 3 = 5. A
      // negative remainder does no harm since the test is for zero. The spheres are centred on the
      // ground, so the upper half forms the dome.
      if ((gx + gz * 3) % 5 == 0) {
        Mesh d = sphere(5, 16, 8);
        domes.append(d, {gx * 16.0, 0, gz * 16.0});
      } else {
        // A braced list evaluates left to right, so the two draws have a defined order and width
        // and depth come out the same with any compiler.
        Mesh t = box({rng.range(6, 10), h, rng.range(6, 10)});
        towers.append(t, {gx * 16.0, h / 2, gz * 16.0});
        if (h > 16) {
          Mesh spire = box({2, h * 0.35, 2});
          // Puts the spire's foot on the roof: with h = 20 it is 7 m high, centred at 23.5, and
          // spans 20 to 27.
          towers.append(spire, {gx * 16.0, h + h * 0.175, gz * 16.0});
        }
      }
    }
  s.objects.push_back({b.object("t3_towers.lwo", towers, {"Towers", 0x30E0FF, false, true}), still({})});
  s.objects.push_back({b.object("t3_domes.lwo", domes, {"Domes", 0xE040C0, false, true, 150}), still({})});
  s.ambient = 0x6080C0;
  s.ambientIntensity = 0.3;
  s.lights = {
      {"Moon", still({-200, 300, 150}), 0x90B0FF, 0.8, 0, 0},
      {"Beacon", sampled(700, 20,
                         [](double f) {
                           Key k;
                           k.pos = {0, 42 + std::sin(f * 0.05) * 2, 120};
                           return k;
                         }),
       0xFF6040, 1.0, 0, 1.4},
  };
  for (int i = 0; i < 4; ++i) {
    // The two low bits of i choose the signs, giving the four corners of a rectangle. At x 24 and
    // z 40 a light falls midway between blocks spaced 16 m apart, not inside a tower.
    s.lights.push_back({"Street" + std::to_string(i + 1), still({(i & 1) ? 24.0 : -24.0, 5, (i & 2) ? 40.0 : -40.0}),
                        0xFFA040, 1.8, 14, 0});
  }
  // Along the main avenue, then a turn up over the roofs.
  s.camera = lookAt(700, 10,
                    [](double f) {
                      return Vec3{std::sin(f * 0.01) * 3, 8 + std::max(0.0, f - 400) * 0.06, -110 + f * 0.34};
                    },
                    [](double f) { return Vec3{std::sin(f * 0.01 + 0.4) * 10, 8 - f * 0.004, -60 + f * 0.36}; },
                    [](double f) { return std::sin(f * 0.02) * 8; });
  s.zoom = 2.6;
  s.fogDistance = 180;
  s.fogColour = 0x081830;
  s.backdrop = 0x081830;
  return b.scene(s);
}

bool t4(Builder& b) {
  static const TextureMap metalMap{"Cubic Image Map", "data\\tex_metal.jpg", 1, {3, 10, 3}, {}};
  // The size equals the wall's box, so one image spans the 48 by 16 m face. Keep the two in step.
  static const TextureMap muralMap{"Planar Image Map", "data\\tex_mural.jpg", 0, {1, 16, 48}, {}};
  SceneDesc s;
  s.name = "t4";
  s.lastFrame = 360;
  s.objects.push_back({b.object("t4_floor.lwo", terrain(120, 12, flat), {"Slate", 0x383C44}), still({})});
  Mesh wall = box({1, 16, 48});
  s.objects.push_back({b.object("t4_wall.lwo", wall, {"Mural", 0xFFFFFF, false, false, 0, 0, &muralMap}),
                       still({26, 8, 0})});
  const std::string slab = b.object("t4_slab.lwo", box({2.6, 10, 0.8}), {"Steel", 0xFFFFFF, false, false, 0, 0, &metalMap});
  for (int i = 0; i < 3; ++i) {
    // The comparison counts as 0 or 1, which moves the middle slab back to z -2 while the outer
    // two stay at 4.
    const double x = -10.0 + i * 10, z = 4.0 - (i == 1) * 6;
    s.objects.push_back({slab, sampled(360, 20, [=](double f) {
                           Key k;
                           k.pos = {x, 5 + std::sin(f * 0.02 + i) * 0.3, z};
                           k.heading = i * 35 + f * (i == 1 ? -0.4 : 0.3);
                           return k;
                         })});
  }
  s.objects.push_back({b.object("t4_orb.lwo", sphere(1.6, 24, 12), {"Gold", 0xE8B048, true}),
                       sampled(360, 10, [](double f) {
                         Key k;
                         k.pos = {std::sin(f * 0.03) * 6, 12 + std::sin(f * 0.05) * 1.2, std::cos(f * 0.03) * 6 - 1};
                         return k;
                       })});
  s.ambient = 0xA0A8C0;
  s.ambientIntensity = 0.15;
  const struct {
    const char* name;
    uint32_t colour;
    double phase;
  } lamps[] = {{"Amber", 0xFFA040, 0}, {"Teal", 0x40E0D0, 120}, {"Violet", 0xB060FF, 240}};
  s.lights.push_back({"Key", still({-40, 50, -30}), 0xF0F0FF, 0.6, 0, 0});
  for (const auto& l : lamps)
    s.lights.push_back({l.name, sampled(360, 10,
                                        [l](double f) {
                                          Key k;
                                          // The lamps are 120 degrees apart and turn one degree
                                          // per frame, so they finish where they began at frame
                                          // 360. In the sine the phase counts as radians and just
                                          // staggers the bobbing.
                                          k.pos = orbit(9, l.phase + f * 1.0, 3 + std::sin(f * 0.04 + l.phase) * 1.5);
                                          return k;
                                        }),
                        l.colour, 2.0, 12, 0.35});
  s.camera = lookAt(360, 10, [](double f) { return orbit(30 - f * 0.03, 190 + f * 0.25, 4 + f * 0.02); },
                    [](double) { return Vec3{2, 6, 0}; });
  s.zoom = 2.8;
  s.backdrop = 0x101218;
  return b.scene(s);
}

bool t5(Builder& b) {
  static const TextureMap ringMap{"Planar Image Map", "data\\tex_rings.jpg", 2, {14, 14, 1}, {}};
  SceneDesc s;
  s.name = "t5";
  s.lastFrame = 360;
  s.objects.push_back({b.object("t5_tube.lwo", tube(6, 400, 12, 40), {"Tube", 0x5078D0, true}), still({0, 0, -20})});
  // The gates face -z because the camera travels towards +z. It strays less than 2 m from the
  // axis, so it passes through the 3.6 m opening.
  const std::string gate =
      b.object("t5_gate.lwo", annulus(3.6, 5.9, 12, {0, 0, -1}), {"Gate", 0xFFFFFF, false, false, 0, 0, &ringMap});
  for (int i = 0; i < 14; ++i) {
    const double z = 10.0 + i * 26;
    s.objects.push_back({gate, still({0, 0, z}, 0, 0, i * 15.0)});
  }
  const std::string crystal = b.object("t5_crystal.lwo", bipyramid(0.7, 2.4, 6), {"Crystal", 0x60F0D0, true});
  Rng rng(505);
  for (int i = 0; i < 10; ++i) {
    // Drawn once per crystal and captured by value. Drawing inside the lambda would give each key
    // new numbers and make the path jump.
    const double z0 = rng.range(20, 340), r = rng.range(1.5, 3.8), a0 = rng.range(0, 360), spin = rng.range(-3, 3);
    s.objects.push_back({crystal, sampled(360, 10, [=](double f) {
                           Key k;
                           k.pos = orbit(r, a0 + f * spin * 0.5, 0);
                           // Stands the circle upright across the tunnel: the old z becomes y,
                           // flattened to 0.8, and z becomes the distance along the tube. The new
                           // vector is complete before it is assigned, so both reads see the old
                           // position. Crystals drift at 0.15 against the camera's 0.9, so one
                           // starting at 150 is passed at frame 200, at z 180.
                           k.pos = {k.pos.x, k.pos.z * 0.8, z0 + f * 0.15};
                           k.heading = f * spin * 4;
                           k.pitch = f * 2;
                           return k;
                         })});
  }
  s.ambient = 0x8098FF;
  s.ambientIntensity = 0.35;
  s.lights = {
      {"Headlight", sampled(360, 10,
                            [](double f) {
                              Key k;
                              // Uses the camera's speed of 0.9 to stay 6 m ahead of it. Change
                              // both rates together.
                              k.pos = {0, 1.5, f * 0.9 + 6};
                              return k;
                            }),
       0xFFFFFF, 2.0, 30, 0},
      {"Exit", still({0, 0, 372}), 0xFFE0B0, 1.0, 0, 2.5},
      {"Glow", still({0, 4, 150}), 0x4080FF, 1.2, 40, 0},
  };
  s.camera = lookAt(360, 10,
                    [](double f) { return Vec3{std::sin(f * 0.03) * 1.5, std::cos(f * 0.025) * 1.2, f * 0.9}; },
                    [](double f) { return Vec3{std::sin(f * 0.03 + 0.3) * 1.0, 0, f * 0.9 + 30}; },
                    [](double f) { return f * 0.5 + std::sin(f * 0.02) * 20; });
  s.zoom = 2.2;
  s.fogDistance = 110;
  s.fogColour = 0x102040;
  s.backdrop = 0x102040;
  return b.scene(s);
}

bool t6(Builder& b) {
  static const TextureMap marbleMap{"Spherical Image Map", "data\\tex_marble.jpg", 0, {4, 4, 4}, {}};
  SceneDesc s;
  s.name = "t6";
  s.lastFrame = 360;
  s.objects.push_back({b.object("t6_ground.lwo", terrain(160, 32, dunes), {"Moss", 0x304828, true}), still({0, -1, 0})});
  Mesh stems;
  Mesh leaves;
  Rng rng(606);
  for (int i = 0; i < 9; ++i) {
    // Nine steps of 40 degrees make the full circle, and the 10 degree jitter leaves neighbours at
    // least 20 degrees apart.
    const double a = i * 40.0 + rng.range(-10, 10), r = rng.range(6, 16), h = rng.range(4, 8);
    const Vec3 base = orbit(r, a, -0.5);
    Mesh stem = prism(0.25, h, 6, false);
    stems.append(stem, base);
    for (int j = 0; j < 4; ++j) {
      Mesh leaf = bipyramid(0.9, 2.8, 4);
      // Leaves wind up the stem in steps of 1.7 radians, about 97 degrees. The first is centred
      // 0.5 m below the stem's top and the last 1.6 m above it.
      leaves.append(leaf, base + Vec3{std::sin(j * 1.7) * 1.2, h - 0.5 + j * 0.7, std::cos(j * 1.7) * 1.2});
    }
  }
  s.objects.push_back({b.object("t6_stems.lwo", stems, {"Stems", 0x607050}), still({})});
  s.objects.push_back({b.object("t6_leaves.lwo", leaves, {"Leaves", 0x90F060, false, false, 120}), still({})});
  const std::string orb =
      b.object("t6_orb.lwo", sphere(2, 24, 12), {"Marble", 0xFFFFFF, true, false, 0, 0, &marbleMap});
  for (int i = 0; i < 3; ++i) {
    s.objects.push_back({orb, sampled(360, 10, [i](double f) {
                           Key k;
                           k.pos = orbit(4 + i * 2.5, i * 120 + f * (0.5 + i * 0.2), 6 + i * 1.5 + std::sin(f * 0.03 + i) * 1.2);
                           k.heading = f * 1.5;
                           k.pitch = 20;
                           return k;
                         })});
  }
  s.ambient = 0xA0C890;
  s.ambientIntensity = 0.2;
  s.lights.push_back({"Moon", still({30, 80, -60}), 0xC0D8FF, 0.5, 0, 0});
  for (int i = 0; i < 4; ++i) {
    // The minus sign sends the fireflies round against the orbs. The colour literals need their u
    // suffix: a conditional of plain ints is not a constant here, and a brace list rejects
    // narrowing it to uint32_t.
    s.lights.push_back({"Firefly" + std::to_string(i + 1), sampled(360, 10,
                                                                  [i](double f) {
                                                                    Key k;
                                                                    k.pos = orbit(7 + i * 3, i * 90 - f * (0.8 + i * 0.15),
                                                                                  3 + std::sin(f * 0.05 + i * 2) * 2);
                                                                    return k;
                                                                  }),
                        i % 2 ? 0xFFE070u : 0xB0FF70u, 1.5, 8, 0.25});
  }
  s.camera = lookAt(360, 10, [](double f) { return orbit(30 - f * 0.04, 20 + f * 0.5, 3 + f * 0.03); },
                    [](double f) { return Vec3{0, 5 - f * 0.005, 0}; }, [](double f) { return std::sin(f * 0.02) * 4; });
  s.zoom = 2.8;
  s.fogDistance = 90;
  s.fogColour = 0x1C2C18;
  s.backdrop = 0x1C2C18;
  return b.scene(s);
}

// Relies on the defaults for a black backdrop and no fog; the ambient light has to be turned off
// explicitly because its default is 0.2.
bool black(Builder& b) {
  SceneDesc s;
  s.name = "black";
  s.lastFrame = 60;
  s.ambientIntensity = 0;
  s.lights = {{"Light", still({0, 10, -10}), 0xFFFFFF, 1.0, 0, 0}};
  s.camera = still({0, 0, -10});
  return b.scene(s);
}

}  // namespace

// One builder serves all the scenes, which is what lets them share object files. The first failure
// ends the run and leaves the files already written in place.
bool writeScenes(const OutDir& out) {
  Builder b(out);
  for (bool (*scene)(Builder&) : {black, t1, t1b, t2, t3, t4, t5, t6})
    if (!scene(b)) return false;
  return b.ok();
}

}  // namespace showdata
