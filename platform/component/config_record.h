// The base of configuration records: a record lists its fields once, in
// `static const confmap::Fields<Self>& configFields()`, and derives its strict decoding and its
// "%+v" description from that list.
//
//   class Config : public component::ConfigRecord<Config> {
//    public:
//     std::vector<std::string> patterns;
//     static const confmap::Fields<Config>& configFields();
//   };
#pragma once

#include <string>
#include <vector>

#include "platform/component/component.h"
#include "platform/confmap/decode.h"

namespace platform::component {

// A record's settings as its field table declares them, read-only: what a reference generated
// from the code lists (see confmap::FieldInfo). Every ConfigRecord offers it; reach it from a
// Config with dynamic_cast.
class FieldListing {
 public:
  virtual ~FieldListing() = default;
  // The settings with their values in this record (a default-made record: their defaults).
  virtual std::vector<confmap::FieldInfo> listFields() const = 0;
};

template <class Self>
class ConfigRecord : public Config, public FieldListing {
 public:
  Error unmarshal(const confmap::Conf& conf) override {
    return confmap::decode(conf, self(), Self::configFields());
  }
  std::string describe() const override { return confmap::describe(self(), Self::configFields()); }
  std::vector<confmap::FieldInfo> listFields() const override {
    return confmap::listFields(self(), Self::configFields());
  }

 private:
  Self& self() { return static_cast<Self&>(*this); }
  const Self& self() const { return static_cast<const Self&>(*this); }
};

}  // namespace platform::component
