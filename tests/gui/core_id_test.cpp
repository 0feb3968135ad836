#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "zentra/core/id.hpp"
#include "zentra/core/id_map.hpp"
#include "zentra/core/interaction_hasher.hpp"

namespace {

using namespace zentra;

TEST(CoreId, HashesAreFixedAcrossProcessesAndAddresses) {
    // Reference values from an independent FNV-1a over label, salt and the final byte: a
    // process (or build) that salted with an address or a build path would differ.
    EXPECT_EQ(make_id("").hash, 0x0c1b9a67u);
    EXPECT_EQ(make_id("Save").hash, 0x457a55b8u);
    EXPECT_EQ(make_id("AUTO-NEST").hash, 0x435ca3f9u);

    // Hand-computed: empty label = basis, then salt, then 0x93.
    std::uint32_t h = kFnv32Basis;
    for (const char* p = kIdSalt; *p; ++p) h = (h ^ static_cast<std::uint8_t>(*p)) * kFnv32Prime;
    EXPECT_EQ(make_id("").hash, (h ^ 0x93u) * kFnv32Prime);

    char a[] = "Open file";
    std::string b = "Open file";
    const WidgetId ia = make_id(a), ib = make_id(b.c_str());
    EXPECT_EQ(ia, ib);
    EXPECT_NE(ia.label, ib.label);
    EXPECT_EQ(ia.label, a);

    static_assert(id_hash("Save") == 0x457a55b8u, "literal ids are computable at compile time");
    EXPECT_EQ(make_id(nullptr).hash, make_id("").hash);
    // Bytes above 0x7f are taken as unsigned octets.
    EXPECT_EQ(fnv1a_32("\xff", kFnv32Basis), (kFnv32Basis ^ 0xffu) * kFnv32Prime);
}

constexpr const char* kCrossProcessLabels[] = {"", "Save", "Nest now", "row"};

// Prints the ids of kCrossProcessLabels; run as a child by the test below.
TEST(CoreId, DISABLED_PrintIdsForAnotherProcess) {
    for (const char* label : kCrossProcessLabels) std::printf("ID %08x\n", make_id(label).hash);
}

TEST(CoreId, SameIdsInAnotherProcess) {
    // A fresh process (with its own address layout) must derive the same hashes.
    // /proc/self/exe inside the command would name the shell, so resolve it here.
    char exe[4096] = {};
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) GTEST_SKIP() << "cannot find the test program";
    const std::string command = std::string("'") + exe +
                                "' --gtest_also_run_disabled_tests "
                                "--gtest_filter=CoreId.DISABLED_PrintIdsForAnotherProcess "
                                "2>/dev/null";
    FILE* child = popen(command.c_str(), "r");
    if (child == nullptr) GTEST_SKIP() << "cannot start a child process";
    std::vector<std::uint32_t> seen;
    char line[256];
    while (std::fgets(line, sizeof line, child) != nullptr) {
        unsigned value = 0;
        if (std::sscanf(line, "ID %x", &value) == 1) seen.push_back(value);
    }
    pclose(child);
    ASSERT_EQ(seen.size(), std::size(kCrossProcessLabels));
    for (std::size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(seen[i], make_id(kCrossProcessLabels[i]).hash) << kCrossProcessLabels[i];
}

TEST(CoreId, DeriveMixesTheIndex) {
    const WidgetId parent = make_id("rows");
    EXPECT_EQ(parent.derive(0).hash, parent.hash * kFnv32Prime);
    EXPECT_EQ(parent.derive(5).hash, (5u ^ parent.hash) * kFnv32Prime);
    EXPECT_EQ(parent.derive(-1).hash, (0xffffffffu ^ parent.hash) * kFnv32Prime);
    EXPECT_EQ(parent.derive(3).label, parent.label);
    std::set<std::uint32_t> seen;
    for (int i = 0; i < 1000; ++i) seen.insert(parent.derive(i).hash);
    EXPECT_EQ(seen.size(), 1000u);
}

WidgetId id_with_hash(std::uint32_t h) { return {h, "test"}; }

TEST(CoreIdMap, GrowsBeforeTheThirteenthEntryEvenForAnExistingKey) {
    IdMap<int> map;
    EXPECT_EQ(map.slot_count(), 16u);
    for (std::uint32_t i = 1; i <= 12; ++i) map[id_with_hash(i * 7919)] = static_cast<int>(i);
    EXPECT_EQ(map.slot_count(), 16u);
    EXPECT_EQ(map.size(), 12u);
    map[id_with_hash(7919)];  // existing key, still grows first
    EXPECT_EQ(map.slot_count(), 32u);
    EXPECT_EQ(map.mask(), 31u);
    EXPECT_EQ(map.size(), 12u);
    for (std::uint32_t i = 1; i <= 12; ++i) {
        ASSERT_NE(map.find(id_with_hash(i * 7919)), nullptr);
        EXPECT_EQ(*map.find(id_with_hash(i * 7919)), static_cast<int>(i));  // values moved
    }
    EXPECT_TRUE(map.check_invariants());
}

TEST(CoreIdMap, RobinHoodPlacementAndEarlyStop) {
    IdMap<int> map;
    // Three keys with home slot 3, then one with home 4: it is pushed past the run.
    map[id_with_hash(3)] = 1;
    map[id_with_hash(16 + 3)] = 2;
    map[id_with_hash(32 + 3)] = 3;
    map[id_with_hash(4)] = 4;
    const auto& s = map.slots();
    EXPECT_EQ(s[3].key.hash, 3u);
    EXPECT_EQ(s[4].key.hash, 19u);
    EXPECT_EQ(s[4].dist, 2u);
    EXPECT_EQ(s[5].key.hash, 35u);
    EXPECT_EQ(s[5].dist, 3u);
    EXPECT_EQ(s[6].key.hash, 4u);
    EXPECT_EQ(s[6].dist, 3u);

    // A key of home 5 cannot take slot 5 (its entry is further from home) and lands at 7.
    map[id_with_hash(5)] = 5;
    EXPECT_EQ(s[7].key.hash, 5u);
    // A fourth key of home 3 (dist 4 at slot 6) displaces the entry of home 4 (dist 3) there,
    // which in turn displaces the one of home 5.
    map[id_with_hash(48 + 3)] = 6;
    EXPECT_EQ(s[6].key.hash, 51u);
    EXPECT_EQ(s[7].key.hash, 4u);
    EXPECT_EQ(s[8].key.hash, 5u);
    EXPECT_TRUE(map.check_invariants());
    EXPECT_EQ(*map.find(id_with_hash(4)), 4);
    EXPECT_EQ(*map.find(id_with_hash(5)), 5);
    EXPECT_EQ(*map.find(id_with_hash(51)), 6);

    // Missing key with home 3: probing stops where a slot's entry is nearer its home than the
    // probe, not at the end of the cluster.
    IdMap<int> m2;
    m2[id_with_hash(3)] = 1;
    m2[id_with_hash(4)] = 2;
    m2[id_with_hash(5)] = 3;
    m2[id_with_hash(6)] = 4;
    EXPECT_EQ(m2.find(id_with_hash(16 + 3)), nullptr);
    EXPECT_EQ(m2.probe_length(id_with_hash(16 + 3)), 2u);  // slot 3 (d 1), slot 4 has dist 1 < 2
    EXPECT_EQ(m2.probe_length(id_with_hash(6)), 1u);
    EXPECT_EQ(m2.probe_length(id_with_hash(7)), 1u);  // empty home slot
}

TEST(CoreIdMap, MatchesAReferenceMapUnderRandomUse) {
    std::mt19937 rng(7);
    IdMap<std::uint32_t> map;
    std::map<std::uint32_t, std::uint32_t> ref;
    for (int i = 0; i < 3000; ++i) {
        // Few distinct low bits so that runs and displacements are common.
        const std::uint32_t h = (rng() % 400) * 64 + (rng() % 3);
        if (rng() % 3 == 0) {
            const auto* v = map.find(id_with_hash(h));
            const auto it = ref.find(h);
            ASSERT_EQ(v != nullptr, it != ref.end());
            if (v) {
                ASSERT_EQ(*v, it->second);
            }
        } else {
            map[id_with_hash(h)] = static_cast<std::uint32_t>(i);
            ref[h] = static_cast<std::uint32_t>(i);
        }
    }
    ASSERT_TRUE(map.check_invariants());
    EXPECT_EQ(map.size(), ref.size());
    std::size_t walked = 0;
    std::size_t last_index = 0;
    for (auto it = map.begin(); it != map.end(); ++it) {
        EXPECT_TRUE(it->occupied);
        EXPECT_EQ(it->value, ref.at(it->key.hash));
        if (walked > 0) {
            EXPECT_GT(it.slot_index(), last_index);
        }
        last_index = it.slot_index();
        ++walked;
    }
    EXPECT_EQ(walked, ref.size());
}

TEST(CoreIdMap, EmptyMapIterationAndConstFind) {
    const IdMap<int> map;
    EXPECT_TRUE(map.begin() == map.end());
    EXPECT_EQ(map.find(make_id("x")), nullptr);
}

TEST(CoreInteractionHasher, RecordChainsStateAndDigest) {
    InteractionHasher h;
    const WidgetId id{0x01020304u, "w"};
    WidgetResult r;
    r.flags = kWidgetClicked | kWidgetHovered;
    h.record(id, r);

    // Reference computed step by step.
    std::uint64_t s = InteractionHasher::kOffsetBasis;
    auto fold = [&s](std::uint8_t b) { s = (s ^ b) * InteractionHasher::kPrime; };
    for (std::uint8_t b : {4, 3, 2, 1}) fold(b);
    fold(3);
    std::uint8_t digest[32];
    std::uint64_t v = s;
    for (int k = 0; k < 4; ++k) {
        for (int i = 0; i < 8; ++i) digest[8 * k + i] = static_cast<std::uint8_t>(v >> (8 * i));
        v = (v ^ (v >> 17)) * InteractionHasher::kPrime;
    }
    for (std::uint8_t b : digest) fold(b);
    EXPECT_EQ(h.state, s);
    EXPECT_EQ(0, std::memcmp(h.digest.data(), digest, 32));
    EXPECT_EQ(h.records, 1u);
    EXPECT_EQ(h.log.size(), 1u);

    // Order matters.
    InteractionHasher a, b;
    a.record(make_id("x"), {});
    a.record(make_id("y"), {});
    b.record(make_id("y"), {});
    b.record(make_id("x"), {});
    EXPECT_NE(a.state, b.state);

    const float value = 0.5f;
    const std::uint64_t before = a.state;
    a.update(&value, sizeof value);
    EXPECT_NE(a.state, before);
    EXPECT_TRUE(a.dirty);
}

TEST(CoreInteractionHasher, LogModes) {
    InteractionHasher bounded;
    bounded.limit = 4;
    for (int i = 0; i < 4; ++i) bounded.record(make_id("a").derive(i), {});
    const auto third = bounded.log[2];
    bounded.record(make_id("b"), {});
    ASSERT_EQ(bounded.log.size(), 3u);  // two oldest dropped, then appended
    EXPECT_EQ(bounded.log[0], third);
    EXPECT_EQ(bounded.log.back(), bounded.digest);

    InteractionHasher all;
    all.mode = InteractionHasher::kModeLogAll;
    all.limit = 2;
    for (int i = 0; i < 10; ++i) all.record(make_id("a"), {});
    EXPECT_EQ(all.log.size(), 10u);

    InteractionHasher none;
    none.mode = InteractionHasher::kModeStateOnly;
    none.record(make_id("a"), {});
    EXPECT_TRUE(none.log.empty());
    EXPECT_EQ(none.records, 1u);
}

TEST(CoreInteractionHasher, ExpandDigestWritesOnlyWhatIsAsked) {
    const std::uint64_t s = 0x1122334455667788ull;
    std::uint8_t out[40];
    std::memset(out, 0xAA, sizeof out);
    InteractionHasher::expand_digest(s, out, 0);
    EXPECT_EQ(out[0], 0xAA);
    InteractionHasher::expand_digest(s, out, 11);
    EXPECT_EQ(out[0], 0x88);
    EXPECT_EQ(out[7], 0x11);
    EXPECT_NE(out[8], 0xAA);
    EXPECT_EQ(out[11], 0xAA);
    InteractionHasher::expand_digest(s, out, 40);  // at most 32 bytes
    EXPECT_EQ(out[32], 0xAA);
}

}  // namespace
