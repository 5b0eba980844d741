#!/usr/bin/env python3
"""The build's check of the links against layers.txt (cmake/layers.cmake), on small
projects of its own: a link the arrows reach configures, each kind of link against them
stops the configuration with a line naming the library, its layer and the link."""

import os
import subprocess
import tempfile
import unittest

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
MODULE = os.path.join(ROOT, "cmake", "layers.cmake")

with open(os.path.join(ROOT, "layers.txt"), encoding="utf-8") as arrows_file:
    TREE_ARROWS = arrows_file.read()

# A layer library per layer, without sources: the check needs no compiler.
BELOW = """
quorvel_layer(quorvel_machine LAYER machine)
quorvel_layer(quorvel_runtime LAYER runtime LINKS quorvel_machine)
quorvel_layer(quorvel_serial LAYER serial LINKS quorvel_runtime quorvel_machine)
quorvel_layer(quorvel_door LAYER door LINKS quorvel_serial quorvel_runtime)
quorvel_layer(quorvel_host LAYER host LINKS quorvel_machine)
quorvel_layer(quorvel_sim LAYER sim LINKS quorvel_machine)
add_library(loose INTERFACE)
"""


def configure(definitions, arrows=TREE_ARROWS):
    """Configures a project of `definitions` over the layer libraries above; gives the
    exit status and what CMake printed on standard error."""
    with tempfile.TemporaryDirectory() as root:
        source = os.path.join(root, "source")
        os.makedirs(os.path.join(source, "door", "steps"))
        with open(os.path.join(source, "layers.txt"), "w", encoding="utf-8") as out:
            out.write(arrows)
        with open(os.path.join(source, "CMakeLists.txt"), "w", encoding="utf-8") as out:
            out.write("cmake_minimum_required(VERSION 3.25)\nproject(layers NONE)\n")
            out.write("include(%s)\n%s\n%s\n" % (MODULE, BELOW, definitions))
        done = subprocess.run(["cmake", "-S", source, "-B", os.path.join(root, "build")],
                              capture_output=True, text=True)
        return done.returncode, " ".join(done.stderr.split())


class LayerLinks(unittest.TestCase):
    def test_links_are_checked_against_the_arrows(self):
        cases = [
            # (definitions, None when they configure, else what the error says)
            ("quorvel_layer(quorvel_app LAYER app LINKS quorvel_door quorvel_host quorvel_machine)", None),
            ("quorvel_layer(quorvel_more LAYER door LINKS quorvel_door GTest::gtest dl)", None),
            ("quorvel_check_links(quorvel app LINKS quorvel_door quorvel_host)", None),
            ("quorvel_check_links(runtime_tests runtime STAND_INS LINKS quorvel_runtime quorvel_sim)", None),
            # against the arrows
            ("quorvel_layer(quorvel_more LAYER runtime LINKS quorvel_serial)",
             "quorvel_more (runtime) links quorvel_serial (serial): no arrow of layers.txt leads from runtime to serial"),
            ("quorvel_layer(quorvel_more LAYER host LINKS quorvel_runtime)",
             "quorvel_more (host) links quorvel_runtime (runtime): no arrow"),
            ("quorvel_check_links(quorvel app LINKS quorvel_door quorvel_sim)",
             "quorvel (app) links quorvel_sim (sim): no arrow of layers.txt leads from app to sim"),
            ("quorvel_check_links(host_tests host STAND_INS LINKS quorvel_host quorvel_runtime)",
             "host_tests (host) links quorvel_runtime (runtime): no arrow"),
            # links the check cannot place
            ("quorvel_layer(quorvel_more LAYER door LINKS loose)", "quorvel_more (door) links loose, which belongs to no layer"),
            ("quorvel_layer(quorvel_more LAYER runtime LINKS quorvel_later)",
             "quorvel_more (runtime) links quorvel_later, which is not defined before it"),
            ("quorvel_layer(quorvel_more LAYER basement)", "quorvel_more: basement is no layer of layers.txt"),
            # the layer told by the folders
            ("quorvel_layer(quorvel_more DIRS door/steps LINKS quorvel_host)",
             "quorvel_more (door) links quorvel_host (host): no arrow"),
            ("quorvel_layer(quorvel_more DIRS door/steps host)", "quorvel_more: host lies outside the folder of its layer, door"),
            ("quorvel_layer(quorvel_more LINKS quorvel_machine)", "quorvel_more: neither a LAYER nor sources"),
        ]
        for definitions, error in cases:
            with self.subTest(definitions=definitions):
                status, printed = configure(definitions)
                if error is None:
                    self.assertEqual(status, 0, printed)
                else:
                    self.assertNotEqual(status, 0)
                    self.assertIn(error, printed)

    def test_the_arrows_come_from_layers_txt(self):
        definitions = "quorvel_layer(quorvel_more LAYER runtime LINKS quorvel_host)"
        self.assertNotEqual(configure(definitions)[0], 0)
        arrows = TREE_ARROWS.replace("runtime: machine", "runtime: machine host")
        self.assertEqual(configure(definitions, arrows)[0], 0)
        status, printed = configure("", "runtime machine\n")
        self.assertNotEqual(status, 0)
        self.assertIn('layers.txt: not "LAYER: LAYERS...": runtime machine', printed)


if __name__ == "__main__":
    unittest.main()
