// SPDX-License-Identifier: Apache-2.0
// What the save tests share: the file fault seam's hook, a directory and a
// $TMPDIR of each test's own, a forked child that becomes user 65534, and
// the outcome of a save as an exit status.
#pragma once

#include <cerrno>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace zorv::test::save {

using zorv::test::Node;
using zorv::test::V;

// What the seam does during a save: fails the `failAt`-th file operation
// (counting from 1) with `error`, or kills the process at the `killAt`-th
// operation named `killOp`; records every operation; calls `watch` before
// each one with its name and descriptor.
struct Injection {
    int failAt = 0;
    int error = 0;
    std::string killOp;
    int killAt = 0;
    std::string only;     // when set, only this operation counts (and fails)
    std::string failAlso; // every operation of this name fails too, with `error`
    std::vector<std::string> seen;
    std::string failed;
    int kills = 0;
    std::function<void(const char* operation, int fd)> watch;
    std::vector<std::string> names; // random letters the temporaries get, in turn, while any are left
};

// Injects `in` into every save for its lifetime.
struct Inject {
    explicit Inject(Injection& in);
    ~Inject();
};

constexpr uid_t kUser = 65534; // nobody
extern const std::string kPrevious;
extern const Node kNew;

inline bool isRoot() { return ::geteuid() == 0; }

// `count` value children under the root: about 40 bytes each once saved.
void fill(ZORVMiXMLWriter& w, std::size_t count, const wchar_t* name = L"Item");
Node filled(std::size_t count, const std::string& name = "Item");

struct stat statOf(const std::string& p);
Node parseText(const std::string& text, const std::string& scratch);
// Writes the previous document at `p`, owned by `owner`, with `mode`.
std::string existing(const std::string& p, uid_t owner, mode_t mode = 0644);

// Every test gets a directory of its own and its own system temporary
// directory ($TMPDIR), so "nothing left anywhere" is two listings.
class SaveTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    void expectSavesElsewhere(ZORVMiXMLWriter& w, const Node& expected) const;

    std::string dir, tmp, path, oldTmp;
};

// Runs `body` in a child process, as user 65534 when `asUser` and this
// process is root, and returns its exit status (128 + signal when killed).
// `during` runs in the parent meanwhile.
int inChild(bool asUser, const std::function<int()>& body, const std::function<void()>& during = {});

// A save's outcome as an exit status: 0 saved, 100 + errno for the I/O
// exception, 90 for a DOMLSException, 91 for anything else.
int saveStatus(const std::function<void()>& save);

// The what() of the save's I/O exception, or "" when it saved.
std::string saveMessage(const std::function<void()>& save);

} // namespace zorv::test::save
