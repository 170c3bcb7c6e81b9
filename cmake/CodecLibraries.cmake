# The codec libraries QTMLClient links, as imported targets. Natively they are Debian's
# -dev packages. For Windows, scripts/build-codec-libs builds them once, as static
# libraries, from the pinned Debian source packages into codec-libs/ of the build tree;
# the build runs it when a library is missing or the pins change.
set(qt3gp_codec_pins opencore-amr=0.1.6-1 vo-amrwbenc=0.1.3-2 openh264=2.3.1+dfsg-3+deb12u2)

if(WIN32)
  set(codec_prefix ${CMAKE_BINARY_DIR}/codec-libs/prefix)
  set(codec_archives ${codec_prefix}/lib/libopencore-amrnb.a ${codec_prefix}/lib/libvo-amrwbenc.a
                     ${codec_prefix}/lib/libopenh264.a)
  add_custom_command(OUTPUT ${codec_prefix}/.complete
    BYPRODUCTS ${codec_archives}
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/build-codec-libs
            ${CMAKE_BINARY_DIR}/codec-libs ${qt3gp_codec_pins}
    DEPENDS ${PROJECT_SOURCE_DIR}/scripts/build-codec-libs ${PROJECT_SOURCE_DIR}/scripts/codec-sources.sha256
    COMMENT "Building the codec libraries from Debian sources"
    VERBATIM)
  add_custom_target(qt3gp_codec_libs DEPENDS ${codec_prefix}/.complete)
  file(MAKE_DIRECTORY ${codec_prefix}/include)
  add_library(qt3gp_codec_opencore_amrnb STATIC IMPORTED GLOBAL)
  set_target_properties(qt3gp_codec_opencore_amrnb PROPERTIES
    IMPORTED_LOCATION ${codec_prefix}/lib/libopencore-amrnb.a
    INTERFACE_INCLUDE_DIRECTORIES ${codec_prefix}/include)
  add_library(qt3gp_codec_vo_amrwbenc STATIC IMPORTED GLOBAL)
  set_target_properties(qt3gp_codec_vo_amrwbenc PROPERTIES
    IMPORTED_LOCATION ${codec_prefix}/lib/libvo-amrwbenc.a
    INTERFACE_INCLUDE_DIRECTORIES ${codec_prefix}/include)
  add_library(qt3gp_codec_openh264 STATIC IMPORTED GLOBAL)
  set_target_properties(qt3gp_codec_openh264 PROPERTIES
    IMPORTED_LOCATION ${codec_prefix}/lib/libopenh264.a
    INTERFACE_INCLUDE_DIRECTORIES ${codec_prefix}/include)
else()
  find_path(opencore_amrnb_include opencore-amrnb/interf_enc.h REQUIRED)
  find_library(opencore_amrnb_library opencore-amrnb REQUIRED)
  add_library(qt3gp_codec_opencore_amrnb UNKNOWN IMPORTED GLOBAL)
  set_target_properties(qt3gp_codec_opencore_amrnb PROPERTIES
    IMPORTED_LOCATION ${opencore_amrnb_library}
    INTERFACE_INCLUDE_DIRECTORIES ${opencore_amrnb_include})
  find_path(vo_amrwbenc_include vo-amrwbenc/enc_if.h REQUIRED)
  find_library(vo_amrwbenc_library vo-amrwbenc REQUIRED)
  add_library(qt3gp_codec_vo_amrwbenc UNKNOWN IMPORTED GLOBAL)
  set_target_properties(qt3gp_codec_vo_amrwbenc PROPERTIES
    IMPORTED_LOCATION ${vo_amrwbenc_library}
    INTERFACE_INCLUDE_DIRECTORIES ${vo_amrwbenc_include})
  find_path(openh264_include wels/codec_api.h REQUIRED)
  find_library(openh264_library openh264 REQUIRED)
  add_library(qt3gp_codec_openh264 UNKNOWN IMPORTED GLOBAL)
  set_target_properties(qt3gp_codec_openh264 PROPERTIES
    IMPORTED_LOCATION ${openh264_library}
    INTERFACE_INCLUDE_DIRECTORIES ${openh264_include})
endif()
