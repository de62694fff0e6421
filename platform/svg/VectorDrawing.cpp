// Sections, in order: transforms; the document kept from the XML; style; lengths and viewports;
// the reader, which walks the document and draws visible shapes through `use` references; parsing
// and loading a drawing.

#include "platform/svg/VectorDrawing.h"

// Debian's expat is built with DTD support (entities can be declared), and its header declares the
// limits on them only when told so.
#ifndef XML_DTD
#define XML_DTD 1
#endif
#include <expat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/core/Log.h"
#include "platform/files/BoundedFile.h"
#include "platform/files/DataPath.h"
#include "platform/svg/SvgOutlineBuilder.h"
#include "platform/svg/SvgPathData.h"

namespace platform {
namespace {

using Limits = VectorDrawingLimits;

using svg::Affine;
using svg::DrawingProblems;
using svg::isSeparator;
using svg::NumberScanner;
using svg::OutlineBuilder;
using svg::PointBudget;

std::string trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n\f");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n\f");
  return text.substr(first, last - first + 1);
}

// "transform" lists: matrix, translate, scale, rotate (with an optional centre), skewX, skewY.
bool parseTransform(const std::string& text, Affine& out) {
  Affine result;
  std::size_t i = 0;
  const std::size_t n = text.size();
  auto skip = [&]() {
    while (i < n && isSeparator(text[i])) ++i;
  };
  skip();
  while (i < n) {
    std::size_t nameEnd = i;
    while (nameEnd < n && std::isalpha(static_cast<unsigned char>(text[nameEnd]))) ++nameEnd;
    const std::string name = text.substr(i, nameEnd - i);
    i = nameEnd;
    while (i < n && isSeparator(text[i]) && text[i] != ',') ++i;
    if (i >= n || text[i] != '(') return false;
    const std::size_t close = text.find(')', i);
    if (close == std::string::npos) return false;
    const std::string inner = text.substr(i + 1, close - i - 1);
    i = close + 1;
    NumberScanner s(inner);
    std::vector<double> args;
    double value = 0;
    while (args.size() < 7 && s.number(value)) args.push_back(value);
    s.skipSeparators();
    if (!s.atEnd()) return false;
    const std::size_t k = args.size();
    Affine t;
    if (name == "matrix" && k == 6) {
      t = Affine{args[0], args[1], args[2], args[3], args[4], args[5]};
    } else if (name == "translate" && (k == 1 || k == 2)) {
      t = Affine::translate(args[0], k == 2 ? args[1] : 0.0);
    } else if (name == "scale" && (k == 1 || k == 2)) {
      t = Affine::scale(args[0], k == 2 ? args[1] : args[0]);
    } else if (name == "rotate" && k == 1) {
      t = Affine::rotate(args[0]);
    } else if (name == "rotate" && k == 3) {
      t = Affine::translate(args[1], args[2]) * Affine::rotate(args[0]) *
          Affine::translate(-args[1], -args[2]);
    } else if (name == "skewX" && k == 1) {
      t = Affine::skewX(args[0]);
    } else if (name == "skewY" && k == 1) {
      t = Affine::skewY(args[0]);
    } else {
      return false;
    }
    result = result * t;
    skip();
  }
  out = result;
  return true;
}

// ---- The document: elements kept from the XML, with the attributes the reader uses ----

constexpr std::size_t kNoElement = static_cast<std::size_t>(-1);

struct Element {
  std::string name;         // without a namespace prefix
  std::size_t ordinal = 0;  // 1-based place in the file, for messages
  std::size_t parent = kNoElement, firstChild = kNoElement, nextSibling = kNoElement;
  std::size_t last = 0;  // its last descendant (itself when it has none): elements are in file order
  std::vector<std::pair<std::string, std::string>> attributes;  // names without a prefix

  const std::string* find(const std::string& wanted) const {
    for (const auto& attribute : attributes)
      if (attribute.first == wanted) return &attribute.second;
    return nullptr;
  }
  std::string get(const std::string& wanted) const {
    const std::string* value = find(wanted);
    return value ? *value : std::string();
  }
};

// Element 0 is the root. Links are indices, so neither building nor freeing recurses on deep files.
struct Document {
  std::vector<Element> elements;
  std::unordered_map<std::string, std::size_t> ids;  // the first element of each id
};

std::string baseName(const std::string& name) {
  const auto colon = name.rfind(':');
  return colon == std::string::npos ? name : name.substr(colon + 1);
}

// Builds the document from expat's events. The whole file is handed to expat in one call: fed in
// chunks, expat scans a long attribute again from its start at every chunk, which makes the time
// grow with the square of the attribute's length.
class TreeBuilder {
 public:
  explicit TreeBuilder(Document& document) : document_(document) {}

  // Parses the whole text; false, with the reason in `error`, when it is not well-formed XML or
  // breaks a limit.
  bool parse(const std::string& text, std::string& error) {
    struct ParserDeleter {
      void operator()(XML_ParserStruct* p) const { XML_ParserFree(p); }
    };
    std::unique_ptr<XML_ParserStruct, ParserDeleter> parser(XML_ParserCreate(nullptr));
    if (!parser) throw std::bad_alloc();
    parser_ = parser.get();
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, &TreeBuilder::onStart, &TreeBuilder::onEnd);
    XML_SetBillionLaughsAttackProtectionMaximumAmplification(parser_, Limits::kMaxEntityAmplification);
    XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);
    const XML_Status status = XML_Parse(parser_, text.data(), static_cast<int>(text.size()), XML_TRUE);
    if (status == XML_STATUS_OK) return true;
    if (!refusal_.empty()) {
      error = refusal_;
    } else {
      error = std::string(XML_ErrorString(XML_GetErrorCode(parser_))) + " (line " +
              std::to_string(XML_GetCurrentLineNumber(parser_)) + ", column " +
              std::to_string(XML_GetCurrentColumnNumber(parser_) + 1) + ")";
    }
    return false;
  }

 private:
  static void onStart(void* self, const XML_Char* name, const XML_Char** attributes) {
    static_cast<TreeBuilder*>(self)->startElement(name, attributes);
  }
  static void onEnd(void* self, const XML_Char*) { static_cast<TreeBuilder*>(self)->endElement(); }

  void refuse(const std::string& why) {
    if (refusal_.empty()) refusal_ = why;
    XML_StopParser(parser_, XML_FALSE);
  }

  void startElement(const char* qname, const char** attributes) {
    if (!refusal_.empty()) return;
    std::vector<Element>& elements = document_.elements;
    const std::size_t index = elements.size();
    // Each element and each level costs memory while reading and drawing; no drawing needs either
    // in such numbers.
    if (index >= Limits::kMaxElements) {
      refuse("more than " + std::to_string(Limits::kMaxElements) + " elements");
      return;
    }
    if (open_.size() >= Limits::kMaxNesting) {
      refuse("elements nested more than " + std::to_string(Limits::kMaxNesting) + " deep");
      return;
    }
    Element element;
    element.name = baseName(qname);
    element.ordinal = index + 1;
    for (const char** a = attributes; a[0] != nullptr; a += 2) {
      const std::string qualified = a[0];
      const std::size_t bytes = std::strlen(a[1]);
      if (bytes > Limits::kMaxAttributeBytes) {
        refuse("<" + element.name + "> (element " + std::to_string(element.ordinal) + "): its " + qualified +
               " attribute holds " + std::to_string(bytes) + " bytes, more than the " +
               std::to_string(Limits::kMaxAttributeBytes) + " accepted");
        return;
      }
      const std::string name = baseName(qualified);
      // SVG's own attributes have no prefix, except xlink:href; editors keep their own data in
      // prefixed ones (sodipodi:cx on an arc drawn as a path).
      const bool prefixed = qualified.find(':') != std::string::npos;
      if (!isKept(name) || (prefixed && name != "href")) continue;
      // "href" written plainly wins over "xlink:href", whichever comes first.
      auto same = std::find_if(element.attributes.begin(), element.attributes.end(),
                               [&](const auto& kept) { return kept.first == name; });
      if (same == element.attributes.end())
        element.attributes.emplace_back(name, std::string(a[1], bytes));
      else if (!prefixed)
        same->second.assign(a[1], bytes);
    }
    if (const std::string* id = element.find("id")) document_.ids.emplace(*id, index);
    if (!open_.empty()) {
      OpenElement& parent = open_.back();
      element.parent = parent.index;
      if (parent.lastChild == kNoElement)
        elements[parent.index].firstChild = index;
      else
        elements[parent.lastChild].nextSibling = index;
      parent.lastChild = index;
    }
    element.last = index;
    elements.push_back(std::move(element));
    open_.push_back(OpenElement{index, kNoElement});
  }

  void endElement() {
    if (open_.empty()) return;
    document_.elements[open_.back().index].last = document_.elements.size() - 1;
    open_.pop_back();
  }

 private:
  struct OpenElement {
    std::size_t index;
    std::size_t lastChild;
  };

  static bool isKept(const std::string& name) {
    static const char* const kNames[] = {"id",
                                         "d",
                                         "points",
                                         "transform",
                                         "style",
                                         "display",
                                         "visibility",
                                         "href",
                                         "x",
                                         "y",
                                         "width",
                                         "height",
                                         "x1",
                                         "y1",
                                         "x2",
                                         "y2",
                                         "cx",
                                         "cy",
                                         "r",
                                         "rx",
                                         "ry",
                                         "viewBox",
                                         "preserveAspectRatio"};
    return std::any_of(std::begin(kNames), std::end(kNames), [&](const char* n) { return name == n; });
  }

  Document& document_;
  std::vector<OpenElement> open_;
  XML_Parser parser_ = nullptr;
  std::string refusal_;  // why the parse was stopped by us
};

// ---- Style: the two properties that hide shapes ----

std::string lowerCase(std::string text) {
  for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return text;
}

// The last declaration of `property` in a style attribute ("fill:red; display : none"), lower-cased,
// without "!important"; empty when there is none. Quotes and comments may hold ':' and ';'.
std::string styleDeclaration(const std::string& style, const std::string& property) {
  std::string found;
  std::string declaration;
  auto finish = [&]() {
    const auto colon = declaration.find(':');
    if (colon != std::string::npos && lowerCase(trim(declaration.substr(0, colon))) == property) {
      std::string value = lowerCase(trim(declaration.substr(colon + 1)));
      const auto bang = value.rfind('!');
      if (bang != std::string::npos && trim(value.substr(bang + 1)) == "important")
        value = trim(value.substr(0, bang));
      found = value;
    }
    declaration.clear();
  };
  char quote = 0;
  for (std::size_t i = 0; i < style.size(); ++i) {
    const char ch = style[i];
    if (quote != 0) {
      if (ch == quote) quote = 0;
      declaration += ch;
    } else if (ch == '"' || ch == '\'') {
      quote = ch;
      declaration += ch;
    } else if (ch == '/' && i + 1 < style.size() && style[i + 1] == '*') {
      const auto end = style.find("*/", i + 2);
      i = end == std::string::npos ? style.size() : end + 1;
    } else if (ch == ';') {
      finish();
    } else {
      declaration += ch;
    }
  }
  finish();
  return found;
}

// A property set in the style attribute or, failing that, as an attribute of its own.
std::string styleProperty(const Element& element, const std::string& property) {
  if (const std::string* style = element.find("style")) {
    std::string value = styleDeclaration(*style, property);
    if (!value.empty()) return value;
  }
  return lowerCase(trim(element.get(property)));
}

// ---- Lengths and viewports ----

enum class Axis { Horizontal, Vertical, Diagonal };

struct ViewBox {
  double x = 0, y = 0, width = 0, height = 0;
};

// "xMidYMid meet" and its kin; alignment -1, 0, 1 for min, mid, max.
struct AspectRatio {
  bool none = false;
  bool slice = false;
  int alignX = 0, alignY = 0;
};

bool parseViewBox(const std::string& text, ViewBox& out) {
  NumberScanner s(text);
  double v[4];
  for (double& value : v)
    if (!s.number(value)) return false;
  s.skipSeparators();
  if (!s.atEnd()) return false;
  out = ViewBox{v[0], v[1], v[2], v[3]};
  return true;
}

bool parseAspectRatio(const std::string& text, AspectRatio& out) {
  std::vector<std::string> words;
  std::string word;
  for (const char ch : text + " ") {
    if (isSeparator(ch)) {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += ch;
    }
  }
  std::size_t i = 0;
  if (i < words.size() && words[i] == "defer") ++i;  // only for images
  if (i >= words.size()) return false;
  AspectRatio result;
  const std::string& align = words[i++];
  if (align == "none") {
    result.none = true;
  } else {
    static const char* const kSides[] = {"Min", "Mid", "Max"};
    bool known = false;
    for (int x = 0; x < 3 && !known; ++x) {
      for (int y = 0; y < 3 && !known; ++y) {
        if (align == std::string("x") + kSides[x] + "Y" + kSides[y]) {
          result.alignX = x - 1;
          result.alignY = y - 1;
          known = true;
        }
      }
    }
    if (!known) return false;
  }
  if (i < words.size()) {
    if (words[i] != "meet" && words[i] != "slice") return false;
    result.slice = words[i++] == "slice";
  }
  if (i != words.size()) return false;
  out = result;
  return true;
}

// Maps the view box onto a viewport of the given size at the origin, as SVG viewers do.
Affine viewBoxTransform(const ViewBox& box, const AspectRatio& ratio, double width, double height) {
  double sx = width / box.width, sy = height / box.height;
  if (!ratio.none) sx = sy = ratio.slice ? std::max(sx, sy) : std::min(sx, sy);
  double tx = -box.x * sx, ty = -box.y * sy;
  if (!ratio.none) {
    tx += (width - box.width * sx) * (ratio.alignX + 1) / 2.0;
    ty += (height - box.height * sy) * (ratio.alignY + 1) / 2.0;
  }
  return Affine{sx, 0, 0, sy, tx, ty};
}

// User units per unit, at CSS's 96 pixels per inch; em and ex at the default 16 px font.
bool unitScale(const std::string& unit, double& scale) {
  static const struct {
    const char* name;
    double scale;
  } kUnits[] = {{"", 1.0},           {"px", 1.0},  {"in", 96.0}, {"cm", 96.0 / 2.54}, {"mm", 96.0 / 25.4},
                {"pt", 96.0 / 72.0}, {"pc", 16.0}, {"em", 16.0}, {"ex", 8.0}};
  const std::string lower = lowerCase(unit);
  for (const auto& u : kUnits) {
    if (lower == u.name) {
      scale = u.scale;
      return true;
    }
  }
  return false;
}

// ---- The reader: walks the document, drawing visible shapes through `use` references ----

struct DrawingContext {
  Affine m;
  double viewportWidth = 0, viewportHeight = 0;  // what percentages refer to
  bool visible = true;
  std::size_t useLink = kNoElement;  // the innermost `use` being followed, in `useLinks_`
};

class DrawingReader {
 public:
  DrawingReader(const Document& document, std::vector<VectorPath>& paths, PointBudget& budget,
                DrawingProblems& problems)
      : document_(document), paths_(paths), budget_(budget), problems_(problems) {}

  // `viewportWidth` x `viewportHeight`: the size the root's view box is fitted into; 0 for the
  // root's own width and height.
  void read(double viewportWidth, double viewportHeight) {
    const Element& root = document_.elements.front();
    DrawingContext context;
    if (!enter(root, context)) return;
    const std::string rootTransform = root.get("transform");
    if (!rootTransform.empty()) applyTransform(root, rootTransform, context);

    ViewBox box;
    const bool hasBox = viewBoxOf(root, box);
    if (!(viewportWidth > 0 && viewportHeight > 0)) {
      // Without a given size the drawing is shown at its own, the view box standing in for a
      // width or height that is missing or relative.
      viewportWidth = intrinsicLength(root, "width", Axis::Horizontal, hasBox ? box.width : 0.0);
      viewportHeight = intrinsicLength(root, "height", Axis::Vertical, hasBox ? box.height : 0.0);
    }
    context.viewportWidth = viewportWidth;
    context.viewportHeight = viewportHeight;
    if (hasBox) {
      if (!isPositiveBox(root, box)) return;
      if (viewportWidth > 0 && viewportHeight > 0)
        context.m = context.m * viewBoxTransform(box, aspectRatioOf(root), viewportWidth, viewportHeight);
      context.viewportWidth = box.width;
      context.viewportHeight = box.height;
    }
    walk(root.firstChild, false, kNoElement, context);
  }

 private:
  // Children still to visit: `next` and its following siblings, or `next` alone for a `use` target.
  struct Pending {
    std::size_t next;
    bool single;
    std::size_t via;  // the `use` that leads to a single target
    DrawingContext context;
  };

  struct UseLink {
    std::size_t use;
    std::size_t outer;
  };

  void walk(std::size_t first, bool single, std::size_t via, const DrawingContext& context) {
    std::vector<Pending> stack;
    if (first != kNoElement) stack.push_back(Pending{first, single, via, context});
    while (!stack.empty() && !budget_.exhausted) {
      Pending& top = stack.back();
      if (top.next == kNoElement) {
        stack.pop_back();
        continue;
      }
      const std::size_t index = top.next;
      const std::size_t throughUse = top.single ? top.via : kNoElement;
      top.next = top.single ? kNoElement : document_.elements[index].nextSibling;
      DrawingContext inner = top.context;  // copied: `top` may move when the stack grows
      Pending child{kNoElement, false, kNoElement, inner};
      visit(index, throughUse, child);
      if (child.next != kNoElement) stack.push_back(std::move(child));
    }
  }

  // Draws one element; sets `children` to what must be visited below it.
  void visit(std::size_t index, std::size_t throughUse, Pending& children) {
    const Element& element = document_.elements[index];
    DrawingContext& context = children.context;
    if (context.useLink != kNoElement && !countCopy(element)) return;
    const bool referencedSymbol = element.name == "symbol" && throughUse != kNoElement;
    if (isHiddenContainer(element.name) && !referencedSymbol) return;
    if (!enter(element, context)) return;
    const std::string transform = element.get("transform");
    if (!transform.empty()) applyTransform(element, transform, context);

    if (element.name == "svg" || referencedSymbol) {
      if (!enterViewport(element, throughUse, context)) return;
      children.next = element.firstChild;
    } else if (element.name == "use") {
      followUse(index, children);
    } else if (isShape(element.name)) {
      if (!context.visible) return;
      try {
        addShape(element, context);
      } catch (const std::exception& e) {
        problems_.add(where(element) + ": " + e.what());
      }
    } else {
      children.next = element.firstChild;
    }
  }

  // Applies display and visibility: false when the element and everything below it are not drawn.
  static bool enter(const Element& element, DrawingContext& context) {
    if (styleProperty(element, "display") == "none") return false;
    const std::string visibility = styleProperty(element, "visibility");
    if (visibility == "visible") context.visible = true;
    if (visibility == "hidden" || visibility == "collapse") context.visible = false;
    return true;
  }

  void applyTransform(const Element& element, const std::string& transform, DrawingContext& context) {
    Affine local;
    if (parseTransform(transform, local))
      context.m = context.m * local;
    else
      problems_.add(where(element) + ": unreadable transform \"" + transform.substr(0, 80) + "\"; ignored");
  }

  // A nested `svg`, or a `symbol` or `svg` drawn through a `use`: a new viewport at x, y whose size
  // the referring `use` may set.
  bool enterViewport(const Element& element, std::size_t throughUse, DrawingContext& context) {
    const Element* use = throughUse == kNoElement ? nullptr : &document_.elements[throughUse];
    const bool symbol = element.name == "symbol";
    const double x = symbol ? 0.0 : length(element, "x", Axis::Horizontal, context);
    const double y = symbol ? 0.0 : length(element, "y", Axis::Vertical, context);
    auto size = [&](const std::string& attr, Axis axis) {
      const Element& from = (use != nullptr && use->find(attr) != nullptr) ? *use : element;
      return length(from, attr, axis, context, "100%");
    };
    const double width = size("width", Axis::Horizontal);
    const double height = size("height", Axis::Vertical);
    if (width < 0 || height < 0) problems_.add(where(element) + ": a negative width or height");
    if (!(width > 0 && height > 0)) return false;  // no area: nothing in it is drawn
    context.m = context.m * Affine::translate(x, y);
    context.viewportWidth = width;
    context.viewportHeight = height;
    ViewBox box;
    if (viewBoxOf(element, box)) {
      if (!isPositiveBox(element, box)) return false;
      context.m = context.m * viewBoxTransform(box, aspectRatioOf(element), width, height);
      context.viewportWidth = box.width;
      context.viewportHeight = box.height;
    }
    return true;
  }

  // Draws the referenced element as if it stood in place of the `use`, moved by x, y.
  void followUse(std::size_t index, Pending& children) {
    const Element& use = document_.elements[index];
    const std::string href = trim(use.get("href"));
    if (href.empty()) return;  // refers to nothing, draws nothing
    if (href[0] != '#') {
      problems_.add(where(use) + ": a reference to another file (\"" + href.substr(0, 80) + "\"); skipped");
      return;
    }
    const auto found = document_.ids.find(href.substr(1));
    if (found == document_.ids.end()) {
      problems_.add(where(use) + ": no element with the id \"" + href.substr(1, 80) + "\"; skipped");
      return;
    }
    const std::size_t target = found->second;
    std::size_t depth = 0;
    if (isCircular(index, target, children.context.useLink, depth)) {
      problems_.add(where(use) + ": a reference that contains itself (\"" + href.substr(0, 80) +
                    "\"); skipped");
      return;
    }
    if (depth >= Limits::kMaxUseNesting) {
      problems_.add(where(use) + ": references nested more than " + std::to_string(Limits::kMaxUseNesting) +
                    " deep; skipped");
      return;
    }
    // A reference followed counts like an element drawn through one (inside a reference it was).
    if (children.context.useLink == kNoElement && !countCopy(use)) return;
    DrawingContext& context = children.context;
    const double x = length(use, "x", Axis::Horizontal, context);
    const double y = length(use, "y", Axis::Vertical, context);
    context.m = context.m * Affine::translate(x, y);
    useLinks_.push_back(UseLink{index, context.useLink});
    context.useLink = useLinks_.size() - 1;
    children.next = target;
    children.single = true;
    children.via = index;
  }

  // A `use` that refers to itself or to an element around it, or that is met again while its own
  // target is being drawn, would never end.
  // Also gives how many references are being followed around it. The target's descendants are the
  // elements after it up to its last, so the first test does not walk the ancestors.
  bool isCircular(std::size_t use, std::size_t target, std::size_t link, std::size_t& depth) const {
    depth = 0;
    if (target <= use && use <= document_.elements[target].last) return true;
    for (; link != kNoElement && depth < Limits::kMaxUseNesting; link = useLinks_[link].outer, ++depth)
      if (useLinks_[link].use == use) return true;
    return false;
  }

  // Elements drawn again through references are counted, so that references to references cannot
  // multiply a small file into an endless one.
  bool countCopy(const Element& element) {
    if (copies_ < Limits::kMaxReferencedElements) {
      ++copies_;
      return true;
    }
    if (!copiesReported_) {
      copiesReported_ = true;
      problems_.add(where(element) + ": more than " + std::to_string(Limits::kMaxReferencedElements) +
                    " elements drawn through references; the rest is ignored");
    }
    return false;
  }

  bool viewBoxOf(const Element& element, ViewBox& box) {
    const std::string* text = element.find("viewBox");
    if (text == nullptr || trim(*text).empty()) return false;
    if (parseViewBox(*text, box)) return true;
    problems_.add(where(element) + ": unreadable viewBox \"" + text->substr(0, 80) + "\"; ignored");
    return false;
  }

  bool isPositiveBox(const Element& element, const ViewBox& box) {
    if (box.width > 0 && box.height > 0) return true;
    problems_.add(where(element) + ": a viewBox without area; nothing in it is drawn");
    return false;
  }

  AspectRatio aspectRatioOf(const Element& element) {
    AspectRatio ratio;
    const std::string* text = element.find("preserveAspectRatio");
    if (text != nullptr && !trim(*text).empty() && !parseAspectRatio(*text, ratio)) {
      problems_.add(where(element) + ": unreadable preserveAspectRatio \"" + text->substr(0, 80) +
                    "\"; xMidYMid meet used");
      ratio = AspectRatio{};
    }
    return ratio;
  }

  // The root's width or height in pixels; `fallback` when missing or relative.
  double intrinsicLength(const Element& root, const std::string& attr, Axis axis, double fallback) {
    const std::string text = trim(root.get(attr));
    if (text.empty() || text.back() == '%') return fallback;
    DrawingContext none;
    const double value = length(root, attr, axis, none);
    return value > 0 ? value : fallback;
  }

  // Shapes inside these are templates or paint, not drawn where they stand.
  static bool isHiddenContainer(const std::string& name) {
    static const char* const kNames[] = {"defs",    "clipPath",       "mask",           "symbol", "marker",
                                         "pattern", "linearGradient", "radialGradient", "style",  "script"};
    return std::any_of(std::begin(kNames), std::end(kNames), [&](const char* n) { return name == n; });
  }

  static bool isShape(const std::string& name) {
    static const char* const kShapes[] = {"path", "line", "polyline", "polygon", "rect", "circle", "ellipse"};
    return std::any_of(std::begin(kShapes), std::end(kShapes), [&](const char* n) { return name == n; });
  }

  static std::string where(const Element& element) {
    return "<" + element.name + "> (element " + std::to_string(element.ordinal) + ")";
  }

  // A length attribute in user units: a number with an optional absolute unit, or a percentage
  // of the viewport; `fallback` (a length itself) when absent or unreadable.
  double length(const Element& element, const std::string& attr, Axis axis, const DrawingContext& context,
                const char* fallback = "0") {
    const std::string* given = element.find(attr);
    const std::string text = trim(given != nullptr ? *given : std::string());
    double value = 0;
    bool clamped = false;
    if (!text.empty() && resolveLength(text, axis, context, value, clamped)) {
      if (clamped) problems_.add(where(element) + ": " + attr + " too large; clamped");
      return value;
    }
    if (!text.empty())
      problems_.add(where(element) + ": unreadable " + attr + " \"" + text.substr(0, 40) + "\"");
    resolveLength(fallback, axis, context, value, clamped);
    return value;
  }

  static bool resolveLength(const std::string& text, Axis axis, const DrawingContext& context, double& out,
                            bool& clamped) {
    NumberScanner s(text);
    double value = 0;
    if (!s.number(value)) return false;
    const std::string unit = trim(text.substr(s.offset()));
    double scale = 1.0;
    if (unit == "%") {
      const double w = context.viewportWidth, h = context.viewportHeight;
      const double base = axis == Axis::Horizontal ? w
                          : axis == Axis::Vertical ? h
                                                   : std::sqrt((w * w + h * h) / 2);
      scale = base / 100.0;
    } else if (!unitScale(unit, scale)) {
      return false;
    }
    clamped = s.clamped();
    out = std::clamp(value * scale, -Limits::kMaxNumber, Limits::kMaxNumber);
    return true;
  }

  void addShape(const Element& element, const DrawingContext& context) {
    const std::string& name = element.name;
    const std::string here = where(element);
    OutlineBuilder b(context.m, budget_, problems_, here);
    if (name == "path") {
      for (const std::string& problem : svg::parsePathData(element.get("d"), b))
        problems_.add(here + ": " + problem);
    } else if (name == "line") {
      b.moveTo(length(element, "x1", Axis::Horizontal, context),
               length(element, "y1", Axis::Vertical, context));
      b.lineTo(length(element, "x2", Axis::Horizontal, context),
               length(element, "y2", Axis::Vertical, context));
    } else if (name == "polyline" || name == "polygon") {
      drawPoints(element, name == "polygon", b);
    } else if (name == "rect") {
      drawRect(element, context, b);
    } else {
      drawEllipse(element, context, b);
    }
    VectorPath path;
    path.outline = b.finish();
    if (!path.outline.empty()) paths_.push_back(std::move(path));
  }

  // The "points" list, in user units (no lengths); a polygon closes.
  void drawPoints(const Element& element, bool polygon, OutlineBuilder& b) {
    const std::string here = where(element);
    const std::string text = element.get("points");
    NumberScanner s(text);
    std::vector<double> values;
    double value = 0;
    while (s.number(value)) values.push_back(value);
    s.skipSeparators();
    if (!s.atEnd()) problems_.add(here + ": a bad number in points at offset " + std::to_string(s.offset()));
    if (values.size() % 2 != 0) {
      problems_.add(here + ": an odd number of coordinates in points");
      values.pop_back();
    }
    if (s.clamped()) problems_.add(here + ": a number too large for a drawing; clamped");
    for (std::size_t i = 0; i + 1 < values.size(); i += 2) {
      if (i == 0)
        b.moveTo(values[0], values[1]);
      else
        b.lineTo(values[i], values[i + 1]);
    }
    if (polygon && values.size() > 2) b.closePath();
  }

  // A rectangle, its corners rounded when it has a radius; nothing without area.
  void drawRect(const Element& element, const DrawingContext& context, OutlineBuilder& b) {
    auto len = [&](const char* attr, Axis axis, const char* fallback = "0") {
      return length(element, attr, axis, context, fallback);
    };
    constexpr Axis H = Axis::Horizontal, V = Axis::Vertical;
    const double x = len("x", H), y = len("y", V);
    const double w = len("width", H), h = len("height", V);
    double rx = len("rx", H, "-1"), ry = len("ry", V, "-1");
    if (w < 0 || h < 0) problems_.add(where(element) + ": a negative width or height");
    if (!(w > 0) || !(h > 0)) return;
    if (rx < 0) rx = ry;  // a missing or negative radius follows the other one
    if (ry < 0) ry = rx;
    rx = std::min(std::max(rx, 0.0), w / 2);
    ry = std::min(std::max(ry, 0.0), h / 2);
    if (rx == 0 || ry == 0) {
      b.moveTo(x, y);
      b.lineTo(x + w, y);
      b.lineTo(x + w, y + h);
      b.lineTo(x, y + h);
    } else {
      b.moveTo(x + rx, y);
      b.lineTo(x + w - rx, y);
      b.arcTo(x + w - rx, y, rx, ry, 0, false, true, x + w, y + ry);
      b.lineTo(x + w, y + h - ry);
      b.arcTo(x + w, y + h - ry, rx, ry, 0, false, true, x + w - rx, y + h);
      b.lineTo(x + rx, y + h);
      b.arcTo(x + rx, y + h, rx, ry, 0, false, true, x, y + h - ry);
      b.lineTo(x, y + ry);
      b.arcTo(x, y + ry, rx, ry, 0, false, true, x + rx, y);
    }
    b.closePath();
  }

  // A circle or an ellipse, as two half arcs from its rightmost point; nothing without area.
  void drawEllipse(const Element& element, const DrawingContext& context, OutlineBuilder& b) {
    const double cx = length(element, "cx", Axis::Horizontal, context);
    const double cy = length(element, "cy", Axis::Vertical, context);
    double rx, ry;
    if (element.name == "circle") {
      rx = ry = length(element, "r", Axis::Diagonal, context);
    } else {
      rx = length(element, "rx", Axis::Horizontal, context);
      ry = length(element, "ry", Axis::Vertical, context);
    }
    if (rx < 0 || ry < 0) problems_.add(where(element) + ": a negative radius");
    if (!(rx > 0) || !(ry > 0)) return;
    b.moveTo(cx + rx, cy);
    b.arcTo(cx + rx, cy, rx, ry, 0, false, true, cx - rx, cy);
    b.arcTo(cx - rx, cy, rx, ry, 0, false, true, cx + rx, cy);
    b.closePath();
  }

  const Document& document_;
  std::vector<VectorPath>& paths_;
  PointBudget& budget_;
  DrawingProblems& problems_;
  std::vector<UseLink> useLinks_;
  std::size_t copies_ = 0;
  bool copiesReported_ = false;
};

// Parses and reports; `parsed` tells whether the text was a well-formed SVG document.
std::vector<VectorPath> parse(const std::string& text, const std::string& name,
                              const VectorViewport& viewport, std::size_t maxResampledPoints, bool& parsed) {
  std::vector<VectorPath> paths;
  PointBudget budget;
  DrawingProblems problems;
  parsed = false;
  auto fail = [&](const std::string& why) {
    paths.clear();
    DrawingProblems fatal;
    fatal.add(why);
    fatal.report(name);
  };
  try {
    if (text.size() > Limits::kMaxFileBytes) {
      fail("larger than the " + std::to_string(Limits::kMaxFileBytes) + " bytes accepted");
      return paths;
    }
    Document document;
    std::string error;
    if (!TreeBuilder(document).parse(text, error)) {
      fail("cannot parse: " + error);
      return paths;
    }
    if (document.elements.empty() || document.elements.front().name != "svg") {
      fail("not an SVG drawing (the root element is not <svg>)");
      return paths;
    }
    DrawingReader(document, paths, budget, problems).read(viewport.width, viewport.height);
    if (maxResampledPoints > 0) {
      // As getResampledBySpacing(1) makes them: one a unit, both ends kept, a long line capped.
      double points = 0;
      for (const VectorPath& path : paths) {
        for (const Polyline& outline : path.outline) {
          const double length = outline.length();
          if (outline.size() >= 2 && length > 0)
            points += std::min(std::floor(length) + 2, static_cast<double>(Polyline::kMaxResampledPoints));
        }
      }
      if (points > static_cast<double>(maxResampledPoints)) {
        fail("its outlines would make " + std::to_string(static_cast<long long>(points)) +
             " points one unit apart, more than the " + std::to_string(maxResampledPoints) +
             " accepted; the drawing is not used");
        return paths;
      }
    }
    parsed = true;
  } catch (const std::exception& e) {
    fail(std::string("cannot parse: ") + e.what());
    return paths;
  }
  problems.report(name);
  return paths;
}

}  // namespace

std::vector<VectorPath> parseVectorDrawing(const std::string& text, const std::string& nameForErrors,
                                           VectorViewport viewport) {
  bool parsed = false;
  return parse(text, nameForErrors, viewport, 0, parsed);
}

bool VectorDrawing::load(const std::string& fileName, VectorViewport viewport,
                         std::size_t maxResampledPoints) {
  paths_.clear();
  const std::string path = toDataPath(fileName);
  BoundedFile file;
  std::string text;
  if (!file.open(path, FileKind{Limits::kMaxFileBytes, "a drawing"})) {
    if (file.refusal() == FileRefusal::TooLarge) {
      logError("VectorDrawing",
               path + ": larger than the " + std::to_string(Limits::kMaxFileBytes) + " bytes accepted");
    } else if (file.refusal() == FileRefusal::Missing || file.refusal() == FileRefusal::Unreadable) {
      logError("VectorDrawing", path + ": cannot open the file");
    } else {
      logError("VectorDrawing", path + ": " + file.reason());
    }
    return false;
  }
  if (!file.readAll(text)) {
    logError("VectorDrawing", path + ": cannot read the file (" + file.reason() + ")");
    return false;
  }
  bool parsed = false;
  paths_ = parse(text, path, viewport, maxResampledPoints, parsed);
  return parsed;
}

}  // namespace platform
