# The layers of the source tree, the one home of the graph: one row per folder, bottom up, the
# folder first and then the folders its code may include. The top CMakeLists.txt makes each
# folder a static library that links those (PUBLIC, so a target names only the top ones it
# uses), and tests/check_layers.cmake fails on an include against them. A new folder gets a row
# here, and a namespace of its name.
set(ORVANE_LAYERS
    "numeric"
    "platform"
    "params   numeric"
    "filter   platform numeric"
    "design   filter platform numeric"
    "plugin   params platform numeric"
    "vst      plugin params"
    "lv2      plugin params numeric"
    "eq       plugin params design filter numeric")
# Folders compiled into the binaries without a library of their own; they include nothing of ours.
set(ORVANE_FOLDERS_WITHOUT_LIBRARY runtime)

# orvane_layer(<row> <folder-var> <uses-var>): a row's folder and the folders it uses.
function(orvane_layer row folder_var uses_var)
  separate_arguments(words UNIX_COMMAND "${row}")
  list(POP_FRONT words folder)
  set(${folder_var} ${folder} PARENT_SCOPE)
  set(${uses_var} "${words}" PARENT_SCOPE)
endfunction()
