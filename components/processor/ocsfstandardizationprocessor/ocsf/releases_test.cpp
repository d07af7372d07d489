// Every embedded release through one suite: each test runs on every release's row (the releases'
// differences are the rows' values and tables, release_1_X_0_test.cpp), and a release's own checks
// run under ReleaseChecks.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "components/processor/ocsfstandardizationprocessor/ocsf/release_test_support.h"

namespace morvex::components::ocsfstandardizationprocessor::ocsf {
namespace {

using namespace testsupport;  // NOLINT: the shared test helpers

class Release : public ::testing::TestWithParam<ReleaseRow> {
 protected:
  const ReleaseRow& row() const { return GetParam(); }
  const Schema& schema() const { return embeddedRelease(GetParam().version); }
};

// The release is built in under its name, and its validators come to what its census says.
TEST_P(Release, IsBuiltIn) {
  const Schema& s = schema();
  expectBuiltIn(s, row().version);
  const CensusRow& want = row().census;
  const ValidatorCensus c = censusOf(s);
  if (want.classValidators) {
    EXPECT_EQ(s.classValidators.size(), *want.classValidators);
  }
  if (want.classTables) {
    EXPECT_EQ(s.classFieldReqs.size(), *want.classTables);
  }
  if (want.objectTables) {
    EXPECT_EQ(s.objectFieldReqs.size(), *want.objectTables);
  }
  if (want.profileValidators) {
    EXPECT_EQ(s.profileValidators.size(), *want.profileValidators);
  }
  if (want.patternCount) {
    EXPECT_EQ(s.patterns.size(), *want.patternCount);
  }
  if (want.patterns) {
    EXPECT_EQ(c.patterns, *want.patterns);
  }
  if (want.objectTypes) {
    EXPECT_EQ(c.objectTypes.size(), *want.objectTypes);
  }
  if (want.objectsWithout) {
    EXPECT_EQ(c.objectsWithout, *want.objectsWithout);
  }
  if (want.atLeastOne) {
    EXPECT_EQ(c.atLeastOne, *want.atLeastOne);
  }
  if (want.exactlyOne) {
    EXPECT_EQ(c.exactlyOne, *want.exactlyOne);
  }
  if (want.lengthBounds) {
    expectOnlyLengthBounds(s, *want.lengthBounds);
  }
}

// Object rows require what the object table requires and name its group; every object attribute
// whose type has a validator is nested with that validator (classes likewise, the base event's
// checks included); the row's further check runs on every validator row.
TEST_P(Release, ValidatorRowsAgreeWithTheTables) {
  expectValidatorRowsAgreeWithTables(schema(), row().rowCheck);
}

// Every row's slot table finds each attribute the row reads at its own slot, and nothing for a
// name the row does not read (a prefix, an extension, another attribute's name with one byte
// changed, the empty name).
TEST_P(Release, SlotTablesResolveEveryAttribute) {
  for (const auto& [name, v] : schema().validatorsByName) {
    for (size_t i = 0; i < v->attrs.size(); ++i) {
      const std::string& attr = v->attrs[i];
      ASSERT_FALSE(attr.empty()) << name;
      ASSERT_EQ(v->slotFor(attr), static_cast<int32_t>(i)) << name << " " << attr;
      std::vector<std::string> others = {attr + "_", attr.substr(0, attr.size() - 1), attr};
      others.back().back() = static_cast<char>(others.back().back() ^ 0x20);
      for (const std::string& other : others) {
        if (std::binary_search(v->attrs.begin(), v->attrs.end(), other)) continue;
        EXPECT_EQ(v->slotFor(other), -1) << name << " " << other;
      }
    }
    EXPECT_EQ(v->slotFor(""), -1) << name;
  }
}

// The datetime additions are the timestamps with "_dt"; the profile's validator checks the names
// they make, at the event's top level.
TEST_P(Release, DatetimeAdditionsFollowTheTimestamps) {
  expectDatetimeAdditionsFollowTimestamps(schema(), row().datetimeNames);
  if (row().datetimeObjects) {
    EXPECT_EQ(schema().profileObjectFieldReqs.at("datetime").size(), *row().datetimeObjects);
  }
}

// A class lists exactly the profiles that add something to it, and no addition repeats one of
// the class's own attributes.
TEST_P(Release, ProfileAdditionsAndClassProfilesAgree) {
  expectProfileAdditionsAgreeWithClassProfiles(schema());
}

// Class validators carry their class, its category (1 and 5 for the extension classes) and
// type_uid = class * 100 + each accepted activity, gaps included.
TEST_P(Release, ClassIdentities) {
  expectClassIdentities(schema());
}

TEST_P(Release, Patterns) {
  const Schema& s = schema();
  if (row().patterns.empty()) GTEST_SKIP() << "no pattern rows";
  for (const auto& c : row().patterns) {
    ASSERT_TRUE(s.patterns.contains(c.pattern)) << c.pattern;
    EXPECT_EQ(patternMatches(*s.patterns.at(c.pattern), c.text), c.matches)
        << c.pattern << " " << c.text;
  }
}

TEST_P(Release, Validators) {
  const Schema& s = schema();
  for (const auto& c : row().validators) {
    EXPECT_EQ(checkCase(s, c), c.want) << c.validator << " " << c.object;
  }
}

TEST_P(Release, ValidateClass) {
  const Schema& s = schema();
  if (row().events.empty()) GTEST_SKIP() << "no event rows";
  for (const auto& c : row().events) {
    EXPECT_EQ(validateEventWith(s, c.uid, c.profiles, c.event), c.want) << c.uid << " " << c.event;
  }
}

TEST_P(Release, ValidateProfile) {
  const Schema& s = schema();
  for (const auto& c : row().profiles) {
    EXPECT_EQ(text(s.ValidateProfile(c.uid, c.profile)), c.want) << c.uid << " " << c.profile;
  }
}

TEST_P(Release, ValidateFieldCoverage) {
  const Schema& s = schema();
  for (const auto& c : row().coverage) {
    EXPECT_EQ(text(s.ValidateFieldCoverage(c.uid, c.profiles, c.paths)), c.want) << c.uid;
  }
}

TEST_P(Release, LookupFieldType) {
  const Schema& s = schema();
  for (const auto& c : row().lookups) {
    EXPECT_EQ(s.LookupFieldType(c.uid, c.profiles, c.path), c.want) << c.uid << " " << c.path;
  }
}

// The checks that only this release makes.
TEST_P(Release, ReleaseChecks) {
  if (row().checks.empty()) GTEST_SKIP() << "no checks of its own";
  const Schema& s = schema();
  for (const auto& c : row().checks) {
    SCOPED_TRACE(c.name);
    c.run(s);
  }
}

INSTANTIATE_TEST_SUITE_P(Releases, Release,
                         ::testing::ValuesIn(std::vector<ReleaseRow>{
                             release_1_0_0(), release_1_1_0(), release_1_2_0(), release_1_3_0(),
                             release_1_4_0(), release_1_5_0(), release_1_6_0(), release_1_7_0()}),
                         [](const ::testing::TestParamInfo<ReleaseRow>& info) {
                           std::string name = info.param.version;
                           for (char& ch : name) {
                             if (ch == '.') ch = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace morvex::components::ocsfstandardizationprocessor::ocsf
