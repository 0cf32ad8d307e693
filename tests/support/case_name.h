#pragma once

// The name a table's case shows in the test's name: its own `name`, each character that
// GoogleTest takes for no part of a name made '_' ("CR LF" -> "CR_LF").

#include <cctype>
#include <gtest/gtest.h>
#include <string>

struct CaseName {
    template <typename Case>
    std::string operator()(const testing::TestParamInfo<Case> &info) const
    {
        std::string name = info.param.name;
        for (char &c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        }
        return name;
    }
};

inline constexpr CaseName caseName;
