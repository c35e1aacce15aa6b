# Turns the page's files into a C++ source, so that the program serves them
# without a source tree beside it.  Run as: cmake -DOUT=file.cpp -DFILES="a;b" -P
file(WRITE ${OUT}.tmp "// Generated from host/web/assets; do not edit.\n"
     "#include \"host/web/web_assets.h\"\n\nnamespace qweb {\n\nnamespace {\n\n")
set(_index 0)
set(_table "")
foreach(_file IN LISTS FILES)
  get_filename_component(_name ${_file} NAME)
  file(READ ${_file} _hex HEX)
  string(LENGTH "${_hex}" _hex_length)
  math(EXPR _size "${_hex_length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
  string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n" _bytes "${_bytes}")
  file(APPEND ${OUT}.tmp "const unsigned char asset_${_index}[] = {\n${_bytes}0};\n\n")
  string(APPEND _table "    {\"${_name}\", std::string_view(reinterpret_cast<const char*>(asset_${_index}), ${_size})},\n")
  math(EXPR _index "${_index} + 1")
endforeach()
file(APPEND ${OUT}.tmp "struct Asset {\n    std::string_view name;\n    std::string_view content;\n};\n\n"
     "const Asset assets[] = {\n${_table}};\n\n} // namespace\n\n"
     "std::string_view find_asset(std::string_view name) {\n"
     "    for (const Asset& a : assets)\n        if (a.name == name)\n            return a.content;\n"
     "    return {};\n}\n\n} // namespace qweb\n")
file(RENAME ${OUT}.tmp ${OUT})
