# make sanitize: the whole host build (fgsim, its libraries, the tests) under
# AddressSanitizer (with LeakSanitizer) and UndefinedBehaviorSanitizer; any
# finding ends the program that made it. Included by the top CMakeLists.txt
# when FGEN_SANITIZE is on; the run-time options are set by the Makefile's
# sanitize target.
add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined)
# GCC's flow analysis sees the instrumented libstdc++ (std::regex's std::function
# members) as possibly uninitialised, a known false positive of -fsanitize=address
# with -O2; the ordinary build keeps the warning for our code.
add_compile_options(-Wno-maybe-uninitialized)
