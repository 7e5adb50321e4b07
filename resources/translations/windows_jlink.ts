<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>BurnDlg::BurnDlgJLink</name>
    <message>
        <source>Select file</source>
        <translation>选择文件</translation>
    </message>
    <message>
        <source>Setting</source>
        <translation>设置</translation>
    </message>
    <message>
        <source>Option</source>
        <translation>选项</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>帮助</translation>
    </message>
    <message>
        <source>Version </source>
        <translation>版本 </translation>
    </message>
    <message>
        <source>Select File</source>
        <translation>选择文件</translation>
    </message>
    <message>
        <source>%1 is an encrypted package; encrypted packages cannot be burnt with J-Link.</source>
        <translation>%1 是加密固件包；加密固件包不能通过 J-Link 烧录。</translation>
    </message>
    <message>
        <source> file path does not exist.</source>
        <translation> 文件路径不存在。</translation>
    </message>
</context>
</TS>
