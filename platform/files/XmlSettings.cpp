#include "platform/files/XmlSettings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <tinyxml.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

#include "platform/core/Log.h"
#include "platform/files/BoundedFile.h"
#include "platform/files/DataPath.h"

namespace platform {
namespace {

const char* const kModule = "XmlSettings";

int textToInt(const char* text) {
  errno = 0;
  long v = std::strtol(text, nullptr, 10);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

double textToDouble(const char* text) {
  return std::strtod(text, nullptr);
}

// Shortest text that reads back as the same double.
std::string doubleToText(double value) {
  for (int precision : {15, 16, 17}) {
    std::ostringstream out;
    out.precision(precision);
    out << value;
    if (precision == 17 || std::strtod(out.str().c_str(), nullptr) == value) return out.str();
  }
  return {};
}

std::string errnoText(int err) {
  return std::strerror(err);
}

// TinyXML reads line ends as it finds them only through its own file loader; text from memory is
// normalised here so both paths parse alike.
std::string normaliseLineEnds(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// TinyXML parses and frees elements recursively, so hostile nesting would exhaust the stack; settings
// files are shallow, and anything deeper than this is refused before parsing.
const int kMaxDepth = 1000;

// A document type that declares entities can expand a few bytes into gigabytes (and TinyXML would
// not expand them anyway, reading something other than what the file means); settings never need one.
// The line of the first declaration, or 0 when there is none.
int entityDeclarationLine(const std::string& text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while ((i = text.find('<', i)) != std::string::npos) {
    if (text.compare(i, 4, "<!--") == 0) {
      const std::size_t end = text.find("-->", i + 4);
      i = end == std::string::npos ? n : end + 3;
    } else if (text.compare(i, 9, "<![CDATA[") == 0) {
      const std::size_t end = text.find("]]>", i + 9);
      i = end == std::string::npos ? n : end + 3;
    } else if (text.compare(i, 8, "<!ENTITY") == 0) {
      return 1 +
             static_cast<int>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(i), '\n'));
    } else {
      ++i;
    }
  }
  return 0;
}

bool nestedTooDeeply(const std::string& text) {
  int depth = 0;
  std::size_t i = 0;
  const std::size_t n = text.size();
  auto skipPast = [&](const char* end) {
    const std::size_t at = text.find(end, i);
    i = at == std::string::npos ? n : at + std::strlen(end);
  };
  while (i < n) {
    if (text[i] != '<') {
      ++i;
      continue;
    }
    if (text.compare(i, 4, "<!--") == 0) {
      skipPast("-->");
    } else if (text.compare(i, 9, "<![CDATA[") == 0) {
      skipPast("]]>");
    } else if (text.compare(i, 2, "<?") == 0 || text.compare(i, 2, "<!") == 0) {
      skipPast(">");
    } else if (text.compare(i, 2, "</") == 0) {
      --depth;
      skipPast(">");
    } else {
      // An opening tag: find its end outside quoted attribute values.
      char quote = 0;
      std::size_t j = i + 1;
      for (; j < n; ++j) {
        if (quote) {
          if (text[j] == quote) quote = 0;
        } else if (text[j] == '"' || text[j] == '\'') {
          quote = text[j];
        } else if (text[j] == '>') {
          break;
        }
      }
      const bool selfClosing = j < n && text[j - 1] == '/';
      if (!selfClosing && ++depth > kMaxDepth) return true;
      i = j < n ? j + 1 : n;
    }
  }
  return false;
}

bool writeAll(int fd, const std::string& text) {
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

std::string folderOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string fileNameOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

struct XmlSettings::Impl {
  TiXmlDocument doc;
  std::vector<TiXmlNode*> levels;  // entered elements; empty at the top level

  TiXmlNode* current() { return levels.empty() ? static_cast<TiXmlNode*>(&doc) : levels.back(); }
  const TiXmlNode* current() const {
    return levels.empty() ? static_cast<const TiXmlNode*>(&doc) : levels.back();
  }

  // The last element found, so that going through the elements of one name in order (pushTag with
  // 0, 1, 2 ...) walks each sibling once instead of from the first every time. Forgotten whenever the
  // document changes.
  struct Found {
    const TiXmlNode* parent = nullptr;
    std::string tag;
    int which = 0;
    const TiXmlElement* element = nullptr;
  };
  mutable Found last;

  void forget() { last = Found{}; }

  TiXmlElement* find(const std::string& tag, int which) const {
    if (which < 0) return nullptr;
    const TiXmlNode* parent = current();
    int i = 0;
    const TiXmlElement* e = nullptr;
    if (last.element && last.parent == parent && last.which <= which && last.tag == tag) {
      i = last.which;
      e = last.element;
    } else {
      e = parent->FirstChildElement(tag);
    }
    for (; e && i < which; ++i) e = e->NextSiblingElement(tag);
    if (e) last = Found{parent, tag, which, e};
    return const_cast<TiXmlElement*>(e);
  }

  int count(const std::string& tag) const {
    int n = 0;
    for (const TiXmlElement* e = current()->FirstChildElement(tag); e; e = e->NextSiblingElement(tag)) ++n;
    return n;
  }

  const char* text(const std::string& tag, int which) const {
    const TiXmlElement* e = find(tag, which);
    return e ? e->GetText() : nullptr;
  }

  int add(const std::string& tag, const std::string* value) {
    forget();
    auto* e = new TiXmlElement(tag);
    if (value) e->LinkEndChild(new TiXmlText(*value));
    current()->LinkEndChild(e);
    return count(tag) - 1;
  }

  int set(const std::string& tag, const std::string& value, int which) {
    TiXmlElement* e = find(tag, which);
    if (!e) return add(tag, &value);
    forget();
    e->Clear();
    e->LinkEndChild(new TiXmlText(value));
    return which;
  }
};

XmlSettings::XmlSettings() : impl_(std::make_unique<Impl>()) {}
XmlSettings::~XmlSettings() = default;

void XmlSettings::clear() {
  impl_->forget();
  impl_->levels.clear();
  impl_->doc.Clear();
  impl_->doc.ClearError();
}

bool XmlSettings::loadFile(const std::string& path) {
  return loadFile(path, fileKinds::kSettings);
}

bool XmlSettings::loadFile(const std::string& path, const FileKind& kind) {
  clear();
  noFile_ = false;
  const std::string file = toDataPath(path);
  BoundedFile opened;
  if (!opened.open(file, kind)) {
    noFile_ = opened.refusal() == FileRefusal::Missing;
    const bool openFailed = noFile_ || opened.refusal() == FileRefusal::Unreadable;
    lastError_ = (openFailed ? "cannot open \"" : "cannot read \"") + file +
                 "\": " + (openFailed ? errnoText(opened.error()) : opened.reason());
    return false;
  }
  std::string text;
  if (!opened.readAll(text)) {
    lastError_ = "cannot read \"" + file + "\": " + opened.reason();
    return false;
  }
  if (!loadFromString(text)) {
    lastError_ = "\"" + file + "\": " + lastError_;
    return false;
  }
  return true;
}

bool XmlSettings::loadFromString(const std::string& text) {
  clear();
  if (nestedTooDeeply(text)) {
    lastError_ = "not read: elements nested more than " + std::to_string(kMaxDepth) + " deep";
    return false;
  }
  if (const int line = entityDeclarationLine(text)) {
    lastError_ = "not read: it declares entities (<!ENTITY on line " + std::to_string(line) +
                 "), which a settings file has no use for";
    return false;
  }
  // TinyXML reads UTF-8 only and stops at the first NUL, so UTF-16 text reads as an empty document;
  // its byte order mark says what went wrong far better than the parser can.
  if (text.compare(0, 2, "\xff\xfe") == 0 || text.compare(0, 2, "\xfe\xff") == 0) {
    lastError_ = "not read: the text is UTF-16, and only UTF-8 is read";
    return false;
  }
  // TinyXML steps over a UTF-8 character by the length its first byte announces, also past the
  // terminating NUL when the text ends inside one; the padding keeps that step inside the buffer.
  std::string buffer = normaliseLineEnds(text);
  buffer.append(8, '\0');
  impl_->doc.SetTabSize(1);  // columns count characters, a tab as one, as editors number them
  impl_->doc.Parse(buffer.c_str(), nullptr, TIXML_ENCODING_UTF8);
  if (impl_->doc.Error()) {
    std::string desc = impl_->doc.ErrorDesc();
    if (!desc.empty() && desc.back() == '.') desc.pop_back();
    std::ostringstream why;
    why << "not XML (" << desc;
    if (impl_->doc.ErrorRow() > 0)
      why << ", line " << impl_->doc.ErrorRow() << ", column " << impl_->doc.ErrorCol();
    why << ")";
    lastError_ = why.str();
    clear();
    return false;
  }
  lastError_.clear();
  return true;
}

std::string XmlSettings::toString() const {
  TiXmlPrinter printer;
  printer.SetIndent("    ");
  impl_->doc.Accept(&printer);
  return printer.Str();
}

bool XmlSettings::saveFile(const std::string& path) {
  // Through a link (as dotfile managers keep settings) the file it points to is replaced, in its own
  // folder, and the link stays.
  const std::string file = followLinks(toDataPath(path));
  const std::string folder = folderOf(file);
  const std::string text = toString();

  auto fail = [&](const std::string& why) {
    lastError_ = why;
    logError(kModule, "could not save \"" + file + "\": " + why);
    return false;
  };

  std::string temp = folder + "/." + fileNameOf(file) + ".XXXXXX";
  int fd = ::mkstemp(&temp[0]);
  if (fd < 0) return fail(errnoText(errno) + " (creating a temporary file in \"" + folder + "\")");

  auto abandon = [&](const std::string& why) {
    ::close(fd);
    ::unlink(temp.c_str());
    return fail(why);
  };

  // mkstemp makes the file private; keep the old file's permissions, or the usual ones for a new file.
  struct stat old;
  mode_t mode;
  if (::stat(file.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    mode = old.st_mode & 07777;
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  if (::fchmod(fd, mode) != 0) return abandon(errnoText(errno) + " (setting permissions)");
  if (!writeAll(fd, text)) return abandon(errnoText(errno) + " (writing)");
  if (::fsync(fd) != 0) return abandon(errnoText(errno) + " (flushing to disk)");
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return fail(errnoText(err) + " (closing)");
  }
  if (::rename(temp.c_str(), file.c_str()) != 0) {
    const int err = errno;
    ::unlink(temp.c_str());
    return fail(errnoText(err) + " (replacing the old file)");
  }
  // Make the rename itself durable; the new file is in place either way.
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  lastError_.clear();
  return true;
}

bool XmlSettings::pushTag(const std::string& tag, int which) {
  TiXmlElement* e = impl_->find(tag, which);
  if (!e) {
    logError(kModule, "pushTag(): tag \"" + tag + "\" number " + std::to_string(which) +
                          " not found at level " + std::to_string(getPushLevel()));
    return false;
  }
  impl_->levels.push_back(e);
  return true;
}

int XmlSettings::popTag() {
  if (!impl_->levels.empty()) impl_->levels.pop_back();
  return getPushLevel();
}

int XmlSettings::getPushLevel() const {
  return static_cast<int>(impl_->levels.size());
}

int XmlSettings::getNumTags(const std::string& tag) const {
  return impl_->count(tag);
}

bool XmlSettings::tagExists(const std::string& tag, int which) const {
  return impl_->find(tag, which) != nullptr;
}

int XmlSettings::getValue(const std::string& tag, int defaultValue, int which) const {
  const char* t = impl_->text(tag, which);
  return t ? textToInt(t) : defaultValue;
}

double XmlSettings::getValue(const std::string& tag, double defaultValue, int which) const {
  const char* t = impl_->text(tag, which);
  return t ? textToDouble(t) : defaultValue;
}

std::string XmlSettings::getValue(const std::string& tag, const std::string& defaultValue, int which) const {
  const char* t = impl_->text(tag, which);
  return t ? std::string(t) : defaultValue;
}

int XmlSettings::addTag(const std::string& tag) {
  return impl_->add(tag, nullptr);
}

int XmlSettings::addValue(const std::string& tag, int value) {
  const std::string text = std::to_string(value);
  return impl_->add(tag, &text);
}

int XmlSettings::addValue(const std::string& tag, double value) {
  const std::string text = doubleToText(value);
  return impl_->add(tag, &text);
}

int XmlSettings::addValue(const std::string& tag, const std::string& value) {
  return impl_->add(tag, &value);
}

int XmlSettings::setValue(const std::string& tag, int value, int which) {
  return impl_->set(tag, std::to_string(value), which);
}

int XmlSettings::setValue(const std::string& tag, double value, int which) {
  return impl_->set(tag, doubleToText(value), which);
}

int XmlSettings::setValue(const std::string& tag, const std::string& value, int which) {
  return impl_->set(tag, value, which);
}

std::string XmlSettings::unreadableCopyName(const std::string& file) {
  return file + ".unreadable";
}

bool XmlSettings::keepUnreadable(const std::string& file, const std::string& module) {
  const std::string kept = unreadableCopyName(file);
  // A rename keeps the very bytes, whatever they are, and replaces an older kept file at once.
  if (std::rename(file.c_str(), kept.c_str()) != 0 && errno != ENOENT) {
    const int err = errno;
    logError(module, "not saved: the unreadable \"" + file + "\" could not be kept as \"" + kept +
                         "\": " + std::strerror(err));
    return false;
  }
  return true;
}

}  // namespace platform
