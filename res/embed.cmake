# Writes OUTPUT, a C++ source that defines vesk::embedded::SYMBOL as the bytes of INPUT.
#     cmake -DINPUT=skin.bmp -DOUTPUT=skin_bmp.cpp -DSYMBOL=kSkinBmp -P embed.cmake
file(READ "${INPUT}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){24})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}"
"#include \"res/embedded.h\"\n\nnamespace vesk::embedded {\nnamespace {\n\n"
"const std::uint8_t kBytes[] = {\n${bytes}\n};\n\n}  // namespace\n\n"
"const std::span<const std::uint8_t> ${SYMBOL}{kBytes};\n\n}  // namespace vesk::embedded\n")
