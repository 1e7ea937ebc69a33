// Small helpers shared by the annotation tests.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace zt {

// The saved root: "Document" with exactly these children.
inline Node Document(std::vector<Node> children = {}) { return Node("Document", {}, std::move(children)); }

// Name generator for parameterised suites whose cases carry a `label`.
struct ByLabel {
    template <class Param>
    std::string operator()(const testing::TestParamInfo<Param>& info) const
    {
        return info.param.label;
    }
};

} // namespace zt
