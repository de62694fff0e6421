#pragma once

#include <memory>
#include <string>

#include "platform/files/BoundedFile.h"

namespace platform {

// A small XML document read and written level by level: pushTag enters an element, popTag leaves it,
// and the get/add/set operations work on the elements directly inside the current level. Element text
// is the only data; attributes are not used.
class XmlSettings {
 public:
  XmlSettings();
  ~XmlSettings();
  XmlSettings(const XmlSettings&) = delete;
  XmlSettings& operator=(const XmlSettings&) = delete;

  // Replaces the document with the file's (relative names resolve through the data path) and returns
  // to the top level. False, with an empty document, when the file cannot be read or is not XML; the
  // reason is in lastError(), for text that is not XML with the line and column where the parser
  // stopped. A document that declares entities is refused, whatever it holds. Not logged here: a
  // missing settings file is normal, and callers that care report it in their own words.
  // Read through the bounded reader (BoundedFile.h) within the cap of a settings file, or of `kind`.
  bool loadFile(const std::string& path);
  bool loadFile(const std::string& path, const FileKind& kind);
  // True when the last loadFile failed because there was no file of that name (as opposed to a file
  // that is there but could not be read or parsed).
  bool lastLoadFoundNoFile() const { return noFile_; }
  // The same from text in memory (no data path, no file).
  bool loadFromString(const std::string& text);

  // Writes the document to a temporary file beside the target, flushes it to disk and renames it over
  // the target, so a failed or interrupted save never leaves a truncated file. A target that is a
  // symbolic link is written through: the file it points to is replaced in its own folder. False, with one
  // error logged that names the file and the reason, when the file could not be written.
  bool saveFile(const std::string& path);

  // The document as text, as saveFile writes it.
  std::string toString() const;

  // The name a settings file that could not be read is kept under, beside it: "presets.xml.unreadable".
  static std::string unreadableCopyName(const std::string& file);
  // Moves `file` (links already followed) to its unreadable copy, replacing an older one, so the
  // player's bytes are kept as they were before a new file takes its place; no file there is nothing
  // to keep. False, with one error logged for `module` naming both files and the reason, when it
  // could not be moved: the caller then saves nothing, so the file is never lost to the save.
  static bool keepUnreadable(const std::string& file, const std::string& module);

  // Why the last loadFile, loadFromString or saveFile failed; empty after a success.
  const std::string& lastError() const { return lastError_; }

  // Empties the document and returns to the top level.
  void clear();

  // Enters the which-th element called `tag` at the current level. When there is none, logs the miss
  // and leaves the level unchanged.
  bool pushTag(const std::string& tag, int which = 0);
  // Leaves one level; at the top it stays at the top. Returns the new depth.
  int popTag();
  // 0 at the top level.
  int getPushLevel() const;

  int getNumTags(const std::string& tag) const;
  bool tagExists(const std::string& tag, int which = 0) const;

  // Values are the text of the which-th element called `tag` at the current level. A missing element,
  // or one without text, gives the default. Otherwise numbers are read like atoi and strtod: leading
  // blanks and a sign are allowed, reading stops at the first character that does not fit, and text
  // that does not begin with a number reads as 0 (ints beyond the int range are clamped).
  int getValue(const std::string& tag, int defaultValue, int which = 0) const;
  double getValue(const std::string& tag, double defaultValue, int which = 0) const;
  std::string getValue(const std::string& tag, const std::string& defaultValue, int which = 0) const;
  // Keeps a string literal from choosing the int or double overload.
  std::string getValue(const std::string& tag, const char* defaultValue, int which = 0) const {
    return getValue(tag, std::string(defaultValue), which);
  }

  // Each add appends a new element at the current level and returns its index among the elements of
  // that name there.
  int addTag(const std::string& tag);
  int addValue(const std::string& tag, int value);
  int addValue(const std::string& tag, double value);
  int addValue(const std::string& tag, const std::string& value);
  int addValue(const std::string& tag, const char* value) { return addValue(tag, std::string(value)); }

  // Replaces the text of the which-th element called `tag`; when it does not exist a new element is
  // appended instead. Returns the index of the element written.
  int setValue(const std::string& tag, int value, int which = 0);
  int setValue(const std::string& tag, double value, int which = 0);
  int setValue(const std::string& tag, const std::string& value, int which = 0);
  int setValue(const std::string& tag, const char* value, int which = 0) {
    return setValue(tag, std::string(value), which);
  }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string lastError_;
  bool noFile_ = false;
};

}  // namespace platform
