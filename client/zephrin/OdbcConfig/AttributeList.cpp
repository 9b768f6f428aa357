// Key and value pairs of data sources and connection strings.
#include <string>

#include "client/zephrin/OdbcConfig/OdbcConfig.h"

namespace Atomic::OdbcConfig {

namespace {

// Whether text is one whole brace token: "{", then units where each "}" is
// doubled, then the "}" that closes it as the last unit.
bool IsBraceToken(const char16_t* text, size_t length) {
  // The shortest token is "{}". In "{a}}b}" the doubled brace is skipped and the last one closes,
  // so it is a token; "{a}b" closes too early and is not.
  if (length < 2 || text[0] != u'{') return false;
  for (size_t i = 1; i < length; i++) {
    if (text[i] != u'}') continue;
    if (i + 1 < length && text[i + 1] == u'}') {
      i++;
      continue;
    }
    return i + 1 == length;
  }
  return false;
}

}  // namespace

AttributeList::AttributeList(const String* text) : Vector<String>(0, 5) { Parse(text); }

AttributeList::~AttributeList() {
  Clear();
  delete m_text;
}

// Returns the key's position in the flat vector, where keys sit at even indexes and each value
// follows its key. Case is ignored, and WholeText means not found.
uint32_t AttributeList::IndexOfKey(Ini::Text key) {
  if (key.chars == nullptr) return WholeText;
  for (uint32_t i = 0; i + 1 < Size(); i += 2) {
    if (Vector<String>::Get(i)->EqualsIgnoreCase(key.chars)) return i;
  }
  return WholeText;
}

const String* AttributeList::Get(Ini::Text key) {
  uint32_t i = IndexOfKey(key);
  return i == WholeText ? nullptr : Vector<String>::Get(i + 1);
}

// A null value removes the pair, while an empty one is stored. An existing key keeps its place and
// spelling. Both texts are copied.
void AttributeList::Put(Ini::Text key, Ini::Text value) {
  if (key.chars == nullptr) return;
  uint32_t i = IndexOfKey(key);
  if (value.chars == nullptr) {
    if (i == WholeText) return;
    String* k = Vector<String>::Get(i);
    String* v = Vector<String>::Get(i + 1);
    // The value goes first: removing the key would move the value down to i.
    RemoveAt(i + 1);
    RemoveAt(i);
    delete k;
    delete v;
    return;
  }
  String* v = String::FromWide(value.chars);
  if (i != WholeText) {
    // Set returns the String it replaces. The copy v was made before, so value may point into the
    // old String.
    delete Set(i + 1, v);
    return;
  }
  Add(String::FromWide(key.chars));
  Add(v);
}

// Adds to what the list already holds, and a repeated key replaces the earlier value: "A=1;a=2"
// leaves A with 2.
void AttributeList::Parse(const String* text) {
  if (text == nullptr) return;
  // Works on a copy, so p stays valid even if Put frees the String the text came from.
  std::u16string copy(text->GetChars());
  const char16_t* p = copy.c_str();
  while (*p != 0) {
    while (*p == u' ') p++;
    const char16_t* key = p;
    while (*p != 0 && *p != u'=') p++;
    std::u16string k(key, p);
    if (*p == u'=') p++;
    while (*p == u' ') p++;
    std::u16string v;
    bool braced = false;
    if (*p == u'{') {
      // A brace token runs to its closing "}" ("}}" is one "}"); without one
      // the value is read as any other.
      std::u16string inner;
      // q scans ahead while p waits at the "{". From "{a;b}}c}x;" inner becomes "a;b}c", and the
      // trailing x makes the value "a;b}cx".
      const char16_t* q = p + 1;
      for (; *q != 0; q++) {
        if (*q == u'}') {
          if (q[1] != u'}') break;
          q++;
        }
        inner += *q;
      }
      if (*q == u'}') {
        braced = true;
        v = inner;
        p = q + 1;
        // Text between the token and the ";" stays part of the value.
        while (*p != 0 && *p != u';') v += *p++;
      }
    }
    if (!braced) {
      const char16_t* value = p;
      while (*p != 0 && *p != u';') p++;
      v.assign(value, p);
    }
    if (*p == u';') p++;
    // A pair without a key is dropped. An empty value is stored, since c_str is never null.
    if (!k.empty()) Put(k.c_str(), v.c_str());
  }
}

// The returned String belongs to the list and lasts until the next ToText or the list's end.
const String* AttributeList::ToText() {
  std::u16string text;
  for (uint32_t i = 0; i + 1 < Size(); i += 2) {
    const String* value = Vector<String>::Get(i + 1);
    const char16_t* v = value->GetChars();
    size_t length = value->Length();
    text += Vector<String>::Get(i)->GetChars();
    text += u'=';
    bool quote = std::u16string_view(v, length).find(u';') != std::u16string_view::npos ||
                 (length > 0 && v[0] == u'{');
    // A value that is already a whole token is written as it stands. Otherwise braces are added
    // and each "}" doubled: "a;b}" becomes "{a;b}}}".
    if (quote && !IsBraceToken(v, length)) {
      text += u'{';
      for (size_t j = 0; j < length; j++) {
        text += v[j];
        if (v[j] == u'}') text += u'}';
      }
      text += u'}';
    } else {
      text.append(v, length);
    }
    text += u';';
  }
  delete m_text;
  m_text = String::FromWide(text.c_str(), static_cast<uint32_t>(text.size()));
  return m_text;
}

// Deletes the Strings while the vector still lists them. The qualified call is needed, as a plain
// Clear would call this method again.
void AttributeList::Clear() {
  for (uint32_t i = 0; i < Size(); i++) delete Vector<String>::Get(i);
  Vector<String>::Clear();
}

}  // namespace Atomic::OdbcConfig
