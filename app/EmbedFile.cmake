# Writes a C++ source that holds the bytes of INPUT as an array named NAME
# (and NAME_size), so the program carries its icon without looking for a file.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" length)
math(EXPR size "${length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n  " bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
     "// Generated from ${INPUT_NAME} by app/EmbedFile.cmake.\n"
     "#include \"${HEADER}\"\n\n"
     "const unsigned char ${NAME}[] = {\n  ${bytes}\n};\n"
     "const unsigned ${NAME}_size = ${size};\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
