// The importer built around a host's `lirra_importer` callbacks.
#pragma once

#include "importer/importer.h"
#include "lirra.h"

namespace lirra::lib {

// Holds no state of its own between calls beyond the host's struct.
class CallbackImporter : public importer::Importer {
  public:
    // The struct is copied, but `user_data` only as a pointer, so what it points to must outlive
    // this importer.
    explicit CallbackImporter(const lirra_importer& host) : host_(host) {}

    importer::ImportResult<std::string> canonicalize(
        std::string_view url, const importer::ImportContext& context) override;
    importer::ImportResult<importer::LoadedStylesheet> load(
        std::string_view canonical_url) override;

  private:
    lirra_importer host_;
};

}  // namespace lirra::lib
