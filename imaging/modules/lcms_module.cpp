// The colour profile module: lcms2 reads a profile's description for `info`.
#include <lcms2.h>

#include "imaging/codec_modules.h"

namespace {

std::string Describe(const std::vector<std::uint8_t>& icc) {
  std::string text;
  if (cmsHPROFILE profile = cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()))) {
    char buffer[256] = {};
    if (cmsGetProfileInfoASCII(profile, cmsInfoDescription, "en", "US", buffer, sizeof buffer) > 0) text = buffer;
    cmsCloseProfile(profile);
  }
  return text;
}

}  // namespace

POVOROT_SERVICE_MODULE(Describe, nullptr)
