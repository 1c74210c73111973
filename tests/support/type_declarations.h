#pragma once

#include <cctype>
#include <cstddef>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace test_support {

// The text between `opening` and the first line that is `closing` alone.
inline std::string declarationBlock(const std::string& text, const std::string& opening, const std::string& closing) {
    const auto start = text.find(opening);
    if (start == std::string::npos) return {};
    const auto end = text.find("\n" + closing + "\n", start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The methods a declaration block lists, by name, each with its parameters'
// names in order: lines of the form "  name(a: T, b?: U)..." (two spaces, an
// identifier, an opening parenthesis). Commas inside a parameter's type
// (`{ a: T; b: U }`, `Map<K, V>`, `(a: T, b: U) => V`) do not split it.
inline std::map<std::string, std::vector<std::string>> declaredMethods(const std::string& block) {
    const auto identifier = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    std::map<std::string, std::vector<std::string>> found;
    std::istringstream lines(block);
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("  ") || line.size() < 3 || !std::isalpha(static_cast<unsigned char>(line[2]))) continue;
        const auto open = line.find('(');
        if (open == std::string::npos) continue;
        const auto name = line.substr(2, open - 2);
        bool named = !name.empty();
        for (const char c : name) named = named && identifier(c);
        if (!named) continue;

        std::vector<std::string> parameters;
        std::string current;
        int depth = 0;
        for (std::size_t at = open + 1; at < line.size(); ++at) {
            const char c = line[at];
            if (depth == 0 && (c == ',' || c == ')')) {
                std::size_t length = 0;
                const auto first = current.find_first_not_of(' ');
                if (first != std::string::npos) {
                    while (first + length < current.size() && identifier(current[first + length])) ++length;
                    parameters.push_back(current.substr(first, length));
                }
                current.clear();
                if (c == ')') break;
                continue;
            }
            if (c == '(' || c == '{' || c == '<' || c == '[') ++depth;
            if (c == ')' || c == '}' || c == ']' || (c == '>' && line[at - 1] != '=')) --depth;
            current += c;
        }
        found[name] = parameters;
    }
    return found;
}

}  // namespace test_support
