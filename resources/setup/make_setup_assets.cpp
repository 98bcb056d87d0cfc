// Build-time generator of the wizard's own assets: the background picture
// (353x241, 256 colours), the finish page's 32x32 icon (16 colours), the
// chime Music.wav, the three payload files and the files of the demo
// product that data.res is zipped from.
//
// Everything is drawn or synthesised from fixed formulas, so the output is
// the same on every build and no binary file has to live in the source tree.
// The background is rendered in true colour and then reduced to an adaptive
// 256-colour palette (the most used 15-bit colours) with error diffusion,
// which keeps its soft gradients free of bands.
//
// Usage: make_setup_assets <output folder> <demo source folder> <program>
// where <program> becomes the demo product's vr.exe (the build passes the
// program made for the system it builds for).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <numbers>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Rgb {
  double r = 0, g = 0, b = 0;
};

Rgb Mix(Rgb a, Rgb b, double t) {
  t = std::clamp(t, 0.0, 1.0);
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Rgb Hex(std::uint32_t v) {
  return {double((v >> 16) & 255), double((v >> 8) & 255), double(v & 255)};
}

double Smooth(double edge0, double edge1, double x) {
  const double t = std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
  return t * t * (3 - 2 * t);
}

// ---------------------------------------------------------------------------
// Little-endian writers
// ---------------------------------------------------------------------------

void Put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(v & 255);
  out.push_back((v >> 8) & 255);
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

void WriteFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void WriteText(const fs::path& path, const std::string& text) {
  WriteFile(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// A palette bitmap (BITMAPINFOHEADER, bottom-up rows padded to 4 bytes) with
// 4 or 8 bits per pixel.
std::vector<std::uint8_t> PaletteBmp(int width, int height, int bits, const std::vector<Rgb>& palette,
                                     const std::vector<std::uint8_t>& indices) {
  const int colours = 1 << bits;
  const int row_bytes = ((width * bits + 31) / 32) * 4;
  const std::uint32_t header = 14 + 40 + colours * 4;
  std::vector<std::uint8_t> out;
  out.push_back('B');
  out.push_back('M');
  Put32(out, header + row_bytes * height);
  Put32(out, 0);
  Put32(out, header);
  Put32(out, 40);
  Put32(out, width);
  Put32(out, height);
  Put16(out, 1);
  Put16(out, bits);
  Put32(out, 0);  // no compression
  Put32(out, row_bytes * height);
  Put32(out, 2835);  // 72 dpi
  Put32(out, 2835);
  Put32(out, colours);
  Put32(out, 0);
  for (int i = 0; i < colours; ++i) {
    const Rgb c = i < int(palette.size()) ? palette[i] : Rgb{};
    out.push_back(std::uint8_t(c.b));
    out.push_back(std::uint8_t(c.g));
    out.push_back(std::uint8_t(c.r));
    out.push_back(0);
  }
  for (int y = height - 1; y >= 0; --y) {
    std::vector<std::uint8_t> row(row_bytes, 0);
    for (int x = 0; x < width; ++x) {
      const std::uint8_t v = indices[y * width + x];
      if (bits == 8) {
        row[x] = v;
      } else {
        row[x / 2] |= (x % 2 == 0) ? std::uint8_t(v << 4) : v;
      }
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

// ---------------------------------------------------------------------------
// Background picture
// ---------------------------------------------------------------------------

// A pale sky: light at the top where the title and the welcome text sit,
// a warm glow in the upper right, and two slow waves along the bottom that
// stay light enough for the navy button captions above them.
Rgb BackgroundPixel(int x, int y, int width, int height) {
  const double u = double(x) / (width - 1);
  const double v = double(y) / (height - 1);
  Rgb c = Mix(Hex(0xF7FAFF), Hex(0xD3E3F6), Smooth(0.0, 1.0, v * 0.85 + u * 0.15));

  const double gx = x - width * 0.86, gy = y - height * 0.12;
  const double glow = std::exp(-(gx * gx + gy * gy) / (2 * 55.0 * 55.0));
  c = Mix(c, Hex(0xFFF1CF), glow * 0.75);

  // Faint rays from the glow.
  const double angle = std::atan2(gy, gx);
  const double ray = std::pow(std::max(0.0, std::cos(angle * 9.0)), 24.0);
  c = Mix(c, Hex(0xFFFFFF), ray * 0.25 * std::exp(-std::hypot(gx, gy) / 160.0));

  const double wave1 = height * 0.80 + 9 * std::sin(u * 2 * std::numbers::pi * 1.1 + 0.6);
  const double wave2 = height * 0.88 + 7 * std::sin(u * 2 * std::numbers::pi * 1.6 + 2.1);
  c = Mix(c, Hex(0xA9C6EA), Smooth(wave1 - 1.2, wave1 + 1.2, y) * 0.45);
  c = Mix(c, Hex(0x86AADC), Smooth(wave2 - 1.2, wave2 + 1.2, y) * 0.40);
  // A thin light crest on each wave.
  c = Mix(c, Hex(0xFFFFFF), std::exp(-std::pow((y - wave1) / 1.1, 2)) * 0.55);
  c = Mix(c, Hex(0xFFFFFF), std::exp(-std::pow((y - wave2) / 1.1, 2)) * 0.45);
  return c;
}

std::vector<std::uint8_t> MakeBackground() {
  constexpr int kWidth = 353, kHeight = 241;
  std::vector<Rgb> pixels(kWidth * kHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) pixels[y * kWidth + x] = BackgroundPixel(x, y, kWidth, kHeight);

  // Adaptive palette: the 256 most used 15-bit colours, each the mean of
  // the pixels that fell into it. Ties go to the lower bin, so the result
  // does not depend on sort stability.
  struct Bin {
    double r = 0, g = 0, b = 0;
    int count = 0;
    int key = 0;
  };
  std::vector<Bin> bins(32768);
  for (int i = 0; i < 32768; ++i) bins[i].key = i;
  auto bin_of = [](const Rgb& c) {
    auto q = [](double v) { return std::clamp(int(v + 0.5), 0, 255) >> 3; };
    return (q(c.r) << 10) | (q(c.g) << 5) | q(c.b);
  };
  for (const Rgb& c : pixels) {
    Bin& b = bins[bin_of(c)];
    b.r += c.r;
    b.g += c.g;
    b.b += c.b;
    ++b.count;
  }
  std::sort(bins.begin(), bins.end(), [](const Bin& a, const Bin& b) {
    return a.count != b.count ? a.count > b.count : a.key < b.key;
  });
  std::vector<Rgb> palette;
  for (const Bin& b : bins) {
    if (b.count == 0 || palette.size() == 256) break;
    palette.push_back({std::round(b.r / b.count), std::round(b.g / b.count), std::round(b.b / b.count)});
  }

  // Floyd-Steinberg onto the palette.
  std::vector<std::uint8_t> indices(kWidth * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      Rgb& c = pixels[y * kWidth + x];
      int best = 0;
      double best_d = 1e18;
      for (int i = 0; i < int(palette.size()); ++i) {
        const double dr = c.r - palette[i].r, dg = c.g - palette[i].g, db = c.b - palette[i].b;
        const double d = dr * dr + dg * dg + db * db;
        if (d < best_d) {
          best_d = d;
          best = i;
        }
      }
      indices[y * kWidth + x] = std::uint8_t(best);
      const Rgb err{c.r - palette[best].r, c.g - palette[best].g, c.b - palette[best].b};
      auto spread = [&](int dx, int dy, double w) {
        const int nx = x + dx, ny = y + dy;
        if (nx < 0 || nx >= kWidth || ny >= kHeight) return;
        Rgb& n = pixels[ny * kWidth + nx];
        n.r += err.r * w;
        n.g += err.g * w;
        n.b += err.b * w;
      };
      spread(1, 0, 7.0 / 16);
      spread(-1, 1, 3.0 / 16);
      spread(0, 1, 5.0 / 16);
      spread(1, 1, 1.0 / 16);
    }
  }
  return PaletteBmp(kWidth, kHeight, 8, palette, indices);
}

// ---------------------------------------------------------------------------
// Icon: a yellow folder carrying a navy V, in the 16 standard colours. Index
// 13 (magenta) is never drawn and serves as the transparent colour.
// ---------------------------------------------------------------------------

enum Vga : std::uint8_t {
  kBlack, kMaroon, kGreen, kOlive, kNavy, kPurple, kTeal, kSilver,
  kGray, kRed, kLime, kYellow, kBlue, kMagenta, kAqua, kWhite
};

std::vector<std::uint8_t> MakeIcon() {
  const std::vector<Rgb> palette = {
      Hex(0x000000), Hex(0x800000), Hex(0x008000), Hex(0x808000), Hex(0x000080), Hex(0x800080),
      Hex(0x008080), Hex(0xC0C0C0), Hex(0x808080), Hex(0xFF0000), Hex(0x00FF00), Hex(0xFFFF00),
      Hex(0x0000FF), Hex(0xFF00FF), Hex(0x00FFFF), Hex(0xFFFFFF)};
  constexpr int kSize = 32;
  std::vector<std::uint8_t> px(kSize * kSize, kMagenta);
  auto set = [&](int x, int y, Vga c) {
    if (x >= 0 && x < kSize && y >= 0 && y < kSize) px[y * kSize + x] = c;
  };
  auto fill = [&](int x0, int y0, int x1, int y1, Vga c) {
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) set(x, y, c);
  };
  // Shadow, tab, body and outline.
  fill(5, 10, 30, 29, kGray);
  fill(3, 5, 13, 9, kOlive);
  fill(4, 6, 12, 9, kYellow);
  fill(2, 8, 28, 27, kOlive);
  fill(3, 9, 27, 26, kYellow);
  fill(3, 9, 27, 10, kWhite);  // light on the upper edge
  // The V: two strokes three pixels wide meeting at the bottom.
  for (int y = 12; y <= 24; ++y) {
    const double t = double(y - 12) / 12.0;
    const int left = int(std::lround(8 + t * 6.5));
    const int right = int(std::lround(22 - t * 6.5));
    for (int d = 0; d < 3; ++d) {
      set(left + d, y, kNavy);
      set(right - d, y, kNavy);
    }
  }
  return PaletteBmp(kSize, kSize, 4, palette, px);
}

// ---------------------------------------------------------------------------
// Music.wav: a soft four-note chime (C6 E6 G6 C7), each note a struck bell
// of a few partials with an exponential decay. 22050 Hz, 16-bit mono.
// ---------------------------------------------------------------------------

std::vector<std::uint8_t> MakeChime() {
  constexpr int kRate = 22050;
  constexpr double kSeconds = 1.9;
  const int frames = int(kRate * kSeconds);
  std::vector<double> mix(frames, 0.0);
  const std::array<double, 4> notes = {1046.50, 1318.51, 1567.98, 2093.00};
  const std::array<double, 4> partials = {1.0, 2.0, 2.76, 5.40};
  const std::array<double, 4> weights = {1.0, 0.35, 0.18, 0.06};
  for (std::size_t n = 0; n < notes.size(); ++n) {
    const int start = int(n * 0.16 * kRate);
    for (int i = start; i < frames; ++i) {
      const double t = double(i - start) / kRate;
      const double attack = std::min(1.0, t / 0.004);
      double s = 0;
      for (std::size_t p = 0; p < partials.size(); ++p)
        s += weights[p] * std::exp(-t * (2.6 + 2.2 * p)) *
             std::sin(2 * std::numbers::pi * notes[n] * partials[p] * t);
      mix[i] += s * attack * 0.22;
    }
  }
  // Fade the tail to silence.
  for (int i = 0; i < frames; ++i) mix[i] *= Smooth(0.0, 1.0, double(frames - i) / (kRate * 0.25));

  std::vector<std::uint8_t> out;
  auto tag = [&](const char* t) { out.insert(out.end(), t, t + 4); };
  tag("RIFF");
  Put32(out, 36 + frames * 2);
  tag("WAVE");
  tag("fmt ");
  Put32(out, 16);
  Put16(out, 1);  // PCM
  Put16(out, 1);  // mono
  Put32(out, kRate);
  Put32(out, kRate * 2);
  Put16(out, 2);
  Put16(out, 16);
  tag("data");
  Put32(out, frames * 2);
  for (double v : mix) {
    const int s = std::clamp(int(std::lround(v * 32767)), -32767, 32767);
    Put16(out, std::uint16_t(std::int16_t(s)));
  }
  return out;
}

// ---------------------------------------------------------------------------
// Payloads and the demo product
// ---------------------------------------------------------------------------

// Stand-ins for the three support libraries: small files with a recognisable
// text header and a deterministic body, so a test can tell them apart.
std::vector<std::uint8_t> MakePayload(const std::string& name, int seed) {
  const std::string head = "Velmora setup payload: " + name + "\n";
  std::vector<std::uint8_t> out(head.begin(), head.end());
  std::uint32_t x = 0x9E3779B9u * std::uint32_t(seed + 1);
  for (int i = 0; i < 480 + seed * 64; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    out.push_back(std::uint8_t(x));
  }
  return out;
}

// The product's generated files (vr.mnu and readme.txt come from the source
// tree, vr.exe from the build). 76 generated plus those 3 make 79 files, so the wizard's
// gauge, which counts to 79, fills exactly on the demo.
void MakeDemoTree(const fs::path& root) {
  const char* languages[] = {"english", "deutsch", "francais", "espanol", "italiano", "polski",
                             "cestina", "magyar", "nederlands", "portugues", "suomi", "svenska"};
  for (int i = 0; i < 12; ++i) {
    std::string text = "; Velmora language file\n[Language]\nName=" + std::string(languages[i]) + "\n[Strings]\n";
    for (int k = 1; k <= 60; ++k) text += "S" + std::to_string(k) + "=Message " + std::to_string(k) + " of " + languages[i] + "\n";
    WriteText(root / "lang" / (std::string(languages[i]) + ".lng"), text);
  }
  const char* schemes[] = {"explorer", "commander", "norton", "navigator", "current"};
  for (int i = 0; i < 5; ++i) {
    for (const char* part : {"colors.ini", "layout.ini", "keys.ini"}) {
      std::string text = "[" + std::string(part) + "]\nScheme=" + schemes[i] + "\n";
      for (int k = 0; k < 24; ++k) text += "Item" + std::to_string(k) + "=" + std::to_string((k * 37 + i * 11) % 256) + "\n";
      WriteText(root / "schemes" / schemes[i] / part, text);
    }
  }
  const char* topics[] = {"index", "start", "panels", "copy", "move", "delete", "search", "archives",
                          "viewer", "editor", "keys", "menu", "ftp", "compare", "sync", "settings",
                          "plugins", "schemes", "faq", "license"};
  for (const char* t : topics) {
    std::string text = "<html><head><title>Velmora help: " + std::string(t) + "</title></head><body>\n<h1>" + t +
                       "</h1>\n";
    for (int k = 0; k < 12; ++k) text += "<p>This page explains " + std::string(t) + ", paragraph " + std::to_string(k + 1) + ".</p>\n";
    WriteText(root / "help" / (std::string(t) + ".htm"), text + "</body></html>\n");
  }
  const char* plugins[] = {"zipview", "imgview", "hexedit", "checksum", "diskinfo", "renamer", "splitter", "encoder"};
  for (int i = 0; i < 8; ++i) {
    WriteText(root / "plugins" / (std::string(plugins[i]) + ".ini"),
              "[Plugin]\nName=" + std::string(plugins[i]) + "\nEnabled=1\nOrder=" + std::to_string(i + 1) + "\n");
  }
  // Toolbar pictures: 16x16 in the 16 standard colours, each a different
  // pattern, so the archive also holds binary files.
  const std::vector<Rgb> vga = {
      Hex(0x000000), Hex(0x800000), Hex(0x008000), Hex(0x808000), Hex(0x000080), Hex(0x800080),
      Hex(0x008080), Hex(0xC0C0C0), Hex(0x808080), Hex(0xFF0000), Hex(0x00FF00), Hex(0xFFFF00),
      Hex(0x0000FF), Hex(0xFF00FF), Hex(0x00FFFF), Hex(0xFFFFFF)};
  for (int i = 0; i < 19; ++i) {
    std::vector<std::uint8_t> px(16 * 16);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) px[y * 16 + x] = std::uint8_t(((x * (i + 1)) / 5 + (y * (i % 7 + 1)) / 4 + i) % 16);
    char name[32];
    std::snprintf(name, sizeof name, "tool%02d.bmp", i + 1);
    WriteFile(root / "icons" / name, PaletteBmp(16, 16, 4, vga, px));
  }
  WriteText(root / "history.txt",
            "Velmora version history\n\n1.41  faster copying, schemes for five interfaces\n"
            "1.40  plugins, quick view of archives\n1.30  folder comparison and synchronisation\n");
  WriteText(root / "vr_keys.ini", "[Keys]\nF3=View\nF4=Edit\nF5=Copy\nF6=Move\nF7=MkDir\nF8=Delete\nF10=Quit\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: make_setup_assets <output folder> <demo source folder> <program>\n";
    return 2;
  }
  try {
    const fs::path out = argv[1];
    const fs::path demo_src = argv[2];
    const fs::path program = argv[3];
    WriteFile(out / "background.bmp", MakeBackground());
    WriteFile(out / "icon.bmp", MakeIcon());
    WriteFile(out / "Music.wav", MakeChime());
    WriteFile(out / "payload" / "secur32.dll", MakePayload("Secur32.dll", 1));
    WriteFile(out / "payload" / "svrapi.dll", MakePayload("Svrapi.dll", 2));
    WriteFile(out / "payload" / "unrar.dll", MakePayload("Unrar.dll", 3));

    const fs::path product = out / "demo_product";
    fs::remove_all(product);
    MakeDemoTree(product);
    for (const char* name : {"vr.mnu", "readme.txt"})
      fs::copy_file(demo_src / name, product / name, fs::copy_options::overwrite_existing);
    fs::copy_file(program, product / "vr.exe", fs::copy_options::overwrite_existing);
    fs::permissions(product / "vr.exe", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                            fs::perms::others_read | fs::perms::others_exec);
  } catch (const std::exception& e) {
    std::cerr << "make_setup_assets: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
