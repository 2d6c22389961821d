#pragma once
// An answer's status line and header section, written as one string in the
// bytes Beast's serializer would write for the same calls, so that a flat
// answer goes out in one write without the generic serializer's buffers.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace server {

// Header fields in Beast's order: set() drops every field of the name (case
// aside) and appends, insert() appends; values lose blanks at both ends.
struct AnswerFields {
    std::vector<std::pair<std::string, std::string>> list;

    void insert(std::string_view name, std::string_view value);
    void set(std::string_view name, std::string_view value);
};

// Appends "HTTP/1.1 CODE REASON\r\n", the fields and the blank line to `out`.
void writeHead(std::string& out, int status, const AnswerFields& fields);

}  // namespace server
