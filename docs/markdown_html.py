#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Makes the HTML page of one of the suite's Markdown documents, for the installed docs.

    markdown_html.py IN.md OUT.html [--link FROM=TO]...

Headings get the anchors that the documents' own links use (lower case, blanks as hyphens,
Cyrillic kept); links to the other documents (NAME.md) point at their pages (NAME.html);
--link replaces a link target that lies elsewhere once installed. A link to an anchor that no
heading has fails the build, so that a renamed heading cannot leave a dead link behind.
"""
import html
import re
import sys

import markdown
from markdown.extensions.toc import slugify_unicode


def main(argv):
    if len(argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    source, target, links = argv[1], argv[2], {}
    rest = argv[3:]
    while rest:
        if rest[0] != "--link" or len(rest) < 2 or "=" not in rest[1]:
            sys.stderr.write(__doc__)
            return 2
        old, new = rest[1].split("=", 1)
        links[old] = new
        rest = rest[2:]

    with open(source, encoding="utf-8") as f:
        text = f.read()
    body = markdown.markdown(
        text,
        extensions=["tables", "fenced_code", "toc"],
        extension_configs={"toc": {"slugify": slugify_unicode}},
        output_format="html5",
    )

    def relink(match):
        href = html.unescape(match.group(1))
        if href in links:
            href = links[href]
        else:
            href = re.sub(r"^([\w.-]+)\.md(#|$)", r"\1.html\2", href)
        return 'href="%s"' % html.escape(href, quote=True)

    body = re.sub(r'href="([^"]*)"', relink, body)

    anchors = set(re.findall(r'id="([^"]*)"', body))
    dead = [a for a in re.findall(r'href="#([^"]*)"', body) if html.unescape(a) not in anchors]
    if dead:
        sys.stderr.write("%s: links to missing headings: %s\n" % (source, ", ".join(dead)))
        return 1

    title = re.search(r"<h1[^>]*>(.*?)</h1>", body)
    title = re.sub(r"<[^>]+>", "", title.group(1)) if title else ""
    lang = "ru" if re.search(r"[А-Яа-я]", title) else "en"
    page = (
        "<!DOCTYPE html>\n"
        '<html lang="%s">\n<head>\n<meta charset="utf-8">\n<title>%s</title>\n'
        "<style>\n"
        "body { max-width: 60em; margin: 1em auto; padding: 0 1em; font-family: sans-serif;"
        " line-height: 1.4; }\n"
        "table { border-collapse: collapse; } th, td { border: 1px solid #bbb;"
        " padding: 0.2em 0.5em; vertical-align: top; }\n"
        "pre { background: #f4f4f4; padding: 0.5em; overflow-x: auto; }\n"
        "img { max-width: 100%%; }\n"
        "</style>\n</head>\n<body>\n%s\n</body>\n</html>\n" % (lang, title, body)
    )
    with open(target, "w", encoding="utf-8") as f:
        f.write(page)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
