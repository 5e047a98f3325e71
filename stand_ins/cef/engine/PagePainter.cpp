#include "PagePainter.h"

#include <algorithm>
#include <cstdlib>
#include <cwchar>

#include "Dom.h"
#include "TextCodec.h"

namespace cef_engine {
namespace {

struct NamedColor {
  const wchar_t* name;
  uint32_t rgb;
};

const NamedColor kColors[] = {
    {L"black", 0x000000},  {L"white", 0xFFFFFF},   {L"red", 0xFF0000},    {L"green", 0x008000},
    {L"blue", 0x0000FF},   {L"yellow", 0xFFFF00},  {L"lime", 0x00FF00},   {L"gray", 0x808080},
    {L"grey", 0x808080},   {L"silver", 0xC0C0C0},  {L"maroon", 0x800000}, {L"olive", 0x808000},
    {L"navy", 0x000080},   {L"purple", 0x800080},  {L"teal", 0x008080},   {L"aqua", 0x00FFFF},
    {L"cyan", 0x00FFFF},   {L"fuchsia", 0xFF00FF}, {L"magenta", 0xFF00FF}, {L"orange", 0xFFA500},
    {L"pink", 0xFFC0CB},   {L"brown", 0xA52A2A},   {L"gold", 0xFFD700},   {L"darkgray", 0xA9A9A9},
    {L"lightgray", 0xD3D3D3},
};

int HexDigit(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  c = static_cast<wchar_t>(c | 0x20);
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  return -1;
}

// "12px", "12" -> 12; false for anything else (percentages, auto).
bool ParseLength(const std::wstring& text, int& out) {
  if (text.empty()) return false;
  wchar_t* end = nullptr;
  double value = std::wcstod(text.c_str(), &end);
  if (end == text.c_str()) return false;
  std::wstring unit(end);
  if (!unit.empty() && unit != L"px") return false;
  out = static_cast<int>(value);
  return true;
}

std::wstring BackgroundColorText(const Node& node) {
  std::wstring color = node.GetStyle(L"background-color");
  if (color.empty()) {
    // The shorthand: its first colour-looking word.
    std::wstring shorthand = node.GetStyle(L"background");
    size_t start = 0;
    while (start < shorthand.size()) {
      size_t end = shorthand.find(L' ', start);
      if (end == std::wstring::npos) end = shorthand.size();
      // rgb(...) may hold blanks: take up to the closing parenthesis.
      size_t open = shorthand.find(L'(', start);
      if (open != std::wstring::npos && open < end) {
        size_t close = shorthand.find(L')', open);
        end = close == std::wstring::npos ? shorthand.size() : close + 1;
      }
      std::wstring word = shorthand.substr(start, end - start);
      uint32_t ignored;
      if (ParseCssColor(word, ignored)) return word;
      start = end + 1;
    }
  }
  if (color.empty() && node.HasAttribute(L"bgcolor")) color = node.GetAttribute(L"bgcolor");
  return color;
}

void Layout(const Node& node, int originX, int originY, std::vector<PaintBox>& boxes) {
  for (const auto& childPtr : node.children()) {
    const Node& child = *childPtr;
    if (!child.IsElement()) continue;
    if (AsciiLower(child.GetStyle(L"display")) == L"none") continue;
    std::wstring position = AsciiLower(child.GetStyle(L"position"));
    int x = originX;
    int y = originY;
    if (position == L"absolute" || position == L"fixed") {
      int left = 0, top = 0, width = 0, height = 0;
      ParseLength(child.GetStyle(L"left"), left);
      ParseLength(child.GetStyle(L"top"), top);
      ParseLength(child.GetStyle(L"width"), width);
      ParseLength(child.GetStyle(L"height"), height);
      if (position == L"fixed") {
        x = left;
        y = top;
      } else {
        x += left;
        y += top;
      }
      PaintBox box;
      box.rect = {x, y, std::max(width, 0), std::max(height, 0)};
      box.node = const_cast<Node*>(&child);
      uint32_t argb = 0;
      bool hidden = AsciiLower(child.GetStyle(L"visibility")) == L"hidden";
      if (!hidden && ParseCssColor(BackgroundColorText(child), argb)) {
        box.filled = true;
        box.bgra = argb;
      }
      if (!hidden) boxes.push_back(box);
    }
    Layout(child, x, y, boxes);
  }
}

int ZIndex(const PaintBox& box) {
  int z = 0;
  ParseLength(box.node->GetStyle(L"z-index"), z);
  return z;
}

uint32_t Blend(uint32_t under, uint32_t over) {
  uint32_t alpha = over >> 24;
  if (alpha == 255) return over;
  auto channel = [&](int shift) {
    uint32_t a = (under >> shift) & 0xFF;
    uint32_t b = (over >> shift) & 0xFF;
    return ((b * alpha + a * (255 - alpha) + 127) / 255) << shift;
  };
  return 0xFF000000u | channel(16) | channel(8) | channel(0);
}

}  // namespace

bool ParseCssColor(const std::wstring& input, uint32_t& argb) {
  std::wstring text = AsciiLower(input);
  while (!text.empty() && text.back() == L' ') text.pop_back();
  while (!text.empty() && text.front() == L' ') text.erase(0, 1);
  if (text.empty() || text == L"transparent") return false;
  if (text[0] == L'#') {
    std::wstring hex = text.substr(1);
    for (wchar_t c : hex) {
      if (HexDigit(c) < 0) return false;
    }
    if (hex.size() == 3) {
      uint32_t r = HexDigit(hex[0]) * 17, g = HexDigit(hex[1]) * 17, b = HexDigit(hex[2]) * 17;
      argb = 0xFF000000u | (r << 16) | (g << 8) | b;
      return true;
    }
    if (hex.size() == 6) {
      argb = 0xFF000000u | static_cast<uint32_t>(std::wcstoul(hex.c_str(), nullptr, 16));
      return true;
    }
    return false;
  }
  if (text.compare(0, 4, L"rgb(") == 0 || text.compare(0, 5, L"rgba(") == 0) {
    size_t open = text.find(L'(');
    size_t close = text.find(L')', open);
    if (close == std::wstring::npos) return false;
    std::wstring inner = text.substr(open + 1, close - open - 1);
    double parts[4] = {0, 0, 0, 1};
    int count = 0;
    size_t start = 0;
    while (count < 4 && start <= inner.size()) {
      size_t comma = inner.find(L',', start);
      if (comma == std::wstring::npos) comma = inner.size();
      std::wstring part = inner.substr(start, comma - start);
      wchar_t* end = nullptr;
      parts[count++] = std::wcstod(part.c_str(), &end);
      start = comma + 1;
    }
    if (count < 3) return false;
    auto clamp = [](double v) { return static_cast<uint32_t>(std::min(255.0, std::max(0.0, v)) + 0.5); };
    uint32_t alpha = clamp(parts[3] * 255.0);
    if (alpha == 0) return false;
    argb = (alpha << 24) | (clamp(parts[0]) << 16) | (clamp(parts[1]) << 8) | clamp(parts[2]);
    return true;
  }
  for (const NamedColor& c : kColors) {
    if (text == c.name) {
      argb = 0xFF000000u | c.rgb;
      return true;
    }
  }
  return false;
}

std::vector<PaintBox> PagePainter::Layout(const Document& document) {
  std::vector<PaintBox> boxes;
  if (Node* body = document.body()) cef_engine::Layout(*body, 0, 0, boxes);
  std::stable_sort(boxes.begin(), boxes.end(),
                   [](const PaintBox& a, const PaintBox& b) { return ZIndex(a) < ZIndex(b); });
  return boxes;
}

uint32_t PagePainter::Background(const Document& document) {
  uint32_t argb = 0;
  for (Node* node : {document.body(), document.html()}) {
    if (node && ParseCssColor(BackgroundColorText(*node), argb)) return Blend(0xFFFFFFFFu, argb);
  }
  return 0xFFFFFFFFu;
}

void PagePainter::Paint(const Document& document, uint8_t* bgra, int width, int height) {
  if (!bgra || width <= 0 || height <= 0) return;
  uint32_t* pixels = reinterpret_cast<uint32_t*>(bgra);
  std::fill(pixels, pixels + static_cast<size_t>(width) * static_cast<size_t>(height), Background(document));
  for (const PaintBox& box : Layout(document)) {
    if (!box.filled) continue;
    int x0 = std::max(0, box.rect.x), y0 = std::max(0, box.rect.y);
    int x1 = std::min(width, box.rect.x + box.rect.width), y1 = std::min(height, box.rect.y + box.rect.height);
    for (int y = y0; y < y1; ++y) {
      uint32_t* row = pixels + static_cast<size_t>(y) * static_cast<size_t>(width);
      for (int x = x0; x < x1; ++x) row[x] = Blend(row[x], box.bgra);
    }
  }
}

Node* PagePainter::HitTest(const Document& document, int x, int y) {
  auto boxes = Layout(document);
  for (auto it = boxes.rbegin(); it != boxes.rend(); ++it) {
    const PageRect& r = it->rect;
    if (x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height) return it->node;
  }
  return document.body();
}

std::string PagePainter::CursorOf(const Node* node) {
  for (const Node* n = node; n; n = n->parent()) {
    if (!n->IsElement()) continue;
    std::wstring cursor = AsciiLower(n->GetStyle(L"cursor"));
    if (!cursor.empty() && cursor != L"auto") return Utf16ToUtf8(cursor);
  }
  return "default";
}

}  // namespace cef_engine
