<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<!-- The serial parity and flow-control words stay as written in the Chinese interface too: the
     settings dialogs show them and map them back to codes by exact comparison. -->
<context>
    <name>QObject</name>
    <message>
        <source>None</source>
        <translation>None</translation>
    </message>
    <message>
        <source>Even</source>
        <translation>Even</translation>
    </message>
    <message>
        <source>Odd</source>
        <translation>Odd</translation>
    </message>
    <message>
        <source>Hardware</source>
        <translation>Hardware</translation>
    </message>
    <message>
        <source>OnlyRts</source>
        <translation>OnlyRts</translation>
    </message>
    <message>
        <source>OnlyCts</source>
        <translation>OnlyCts</translation>
    </message>
</context>
</TS>
