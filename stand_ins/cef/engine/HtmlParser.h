// HTML parser of the page engine: tokenizer and a small tree builder for ordinary pages. Renderer
// thread; builds into a Document it does not own.
#pragma once

#include <string>

namespace cef_engine {

class Document;
class Node;

// A whole page: the result always has <html> with <head> and <body> under the document root.
void ParseHtmlDocument(Document& document, const std::wstring& html);
// A fragment (innerHTML): appended to parent.
void ParseHtmlFragment(Document& document, Node& parent, const std::wstring& html);

// Replaces character references (&amp; &#65; &#x41; and the common named ones) in text.
std::wstring DecodeEntities(const std::wstring& text);

}  // namespace cef_engine
