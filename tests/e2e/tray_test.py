#!/usr/bin/env python3
"""The status item as a tray host sees it over D-Bus: registered with the watcher,
labelled with the mascot's name, its icon described for screen readers, exporting
the program's menu, kept current: a language chosen from it is stored and the menu
and the description speak it at once."""
import os
import unittest

from bench import BenchTest, TrayHost, read_json, translation, wait_for


class Tray(BenchTest):
    def setUp(self):
        super().setUp()
        self.registration = os.path.join(self.home, "tray.json")
        self.tray = TrayHost(self.registration)

    def tearDown(self):
        super().tearDown()
        self.tray.close()

    def test_the_item_exports_the_menu_and_follows_a_language_chosen_there(self):
        self.program()
        self.assertTrue(wait_for(lambda: read_json(self.registration), 20), "no status item registered")
        shown = self.tray("show")
        self.assertEqual(shown["label"], " Vantrel")
        self.assertEqual(shown["iconDescription"], translation("a11y.menu", agent="Vantrel"))
        labels = [e.get("label") for e in shown["menu"]]
        self.assertEqual(labels[0], translation("menu.loginNeeded", service="ChatGPT Ravo"))
        self.assertIn(translation("menu.settings"), labels)
        self.assertEqual(labels[-1], translation("common.quit"))
        language = next(e for e in shown["menu"] if e.get("label") == translation("menu.language"))
        self.assertEqual([e["label"] for e in language["children"] if e.get("toggled")], [translation("lang.system")])

        self.tray("click", translation("menu.language"), "Deutsch")
        self.assertTrue(self.wait_config(lambda c: c.get("appLanguage") == "de"), "the language was not stored")
        german = wait_for(lambda: (lambda m: m if translation("menu.settings", code="de") in
                                   [e.get("label") for e in m["menu"]] else None)(self.tray("show")), 10)
        self.assertIsNotNone(german, "the menu did not follow the language")
        language = next(e for e in german["menu"] if e.get("label") == translation("menu.language", code="de"))
        self.assertEqual([e["label"] for e in language["children"] if e.get("toggled")], ["Deutsch"])
        self.assertEqual(german["iconDescription"], translation("a11y.menu", code="de", agent="Vantrel"))


if __name__ == "__main__":
    unittest.main(verbosity=2)
