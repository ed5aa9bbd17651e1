# Writes every file of the page folder into one C++ source as string
# literals, so the program carries its pages.
# Inputs: KLASOR (the folder), CIKTI (the .cpp to write).
file(GLOB dosyalar RELATIVE "${KLASOR}" "${KLASOR}/*.html" "${KLASOR}/*.js" "${KLASOR}/*.css")
list(SORT dosyalar)
set(icerik "// Generated from the page folder at build time; do not edit.\n#include \"web/gomulu.h\"\n\nnamespace morvanta::web {\n\nstd::optional<std::string_view> gomulu_dosya(std::string_view ad) {\n")
foreach(ad ${dosyalar})
  file(READ "${KLASOR}/${ad}" metin)
  string(FIND "${metin}" ")MVSAYFA\"" cakisma)
  if(NOT cakisma EQUAL -1)
    message(FATAL_ERROR "${ad} icinde )MVSAYFA\" gecemez")
  endif()
  string(APPEND icerik "    if (ad == \"${ad}\") return std::string_view(R\"MVSAYFA(${metin})MVSAYFA\");\n")
endforeach()
string(APPEND icerik "    return std::nullopt;\n}\n\n}  // namespace morvanta::web\n")
file(WRITE "${CIKTI}.yeni" "${icerik}")
file(COPY_FILE "${CIKTI}.yeni" "${CIKTI}" ONLY_IF_DIFFERENT)
