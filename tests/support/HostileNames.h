// Host names that hold DOS path syntax or bytes that are not UTF-8: each must be addressed as
// exactly the entry it names. The fixture that uses them also holds the files a wrong reading
// would reach: "victim" beside them and at the drive's root, and "dvictim" on drive D:.
#pragma once

#include <string>
#include <vector>

namespace orlemo::test {

struct HostileName {
    const char* why;
    std::string name;
};

inline std::vector<HostileName> HostileNames() {
    return {
        {"drive prefix naming a file beside it", "C:victim"},
        {"drive prefix naming another drive's file", "D:dvictim"},
        {"a bare drive", "D:"},
        {"colons inside", "a:b:c"},
        {"question mark", "?"},
        {"wildcards that match every name", "*.*"},
        {"star and question mark", "v*ct?m"},
        {"pipes", "|victim|"},
        {"newline", "two\nlines"},
        {"spaces at the end", "victim  "},
        {"trailing dot", "victim."},
        {"three dots", "..."},
        {"not UTF-8", "bad\xff\xfe\x80name"},
        {"255 bytes", std::string(251, 'n') + ".txt"},
    };
}

} // namespace orlemo::test
