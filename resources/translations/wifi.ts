<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>WifiBurnCtrl</name>
    <message>
        <source>compare all file</source>
        <translation>比对所有文件</translation>
    </message>
</context>
</TS>
